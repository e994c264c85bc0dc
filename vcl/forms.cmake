# Sources of the forms: components, controls, the form reader and the Qt widgets behind them.
target_sources(vcl50 PRIVATE Forms.cpp)
