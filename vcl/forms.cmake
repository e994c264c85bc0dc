# Sources of the forms: components, controls, the form reader and the Qt widgets behind them.
target_sources(vcl50 PRIVATE
    Classes.cpp
    Graphics.cpp
    Controls.cpp
    Stdctrls.cpp
    Forms.cpp
    formreader/FormLexer.cpp
    formreader/FormParser.cpp
    formreader/FormBinder.cpp
    platform/qt/Widgets.cpp
    platform/qt/Displays.cpp)
