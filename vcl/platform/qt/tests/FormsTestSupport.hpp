// What the tests of forms share: a look at the Qt widgets behind the forms,
// to check what the screen shows.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

#include <vcl.h>

#include <string>

namespace FormsTesting {

inline QString Utf8(const char* Text) { return QString::fromUtf8(Text); }

// The form's window: its object name is the form's Name.
inline QWidget* WindowOf(TCustomForm* Form) {
    const QString Name = QString::fromLatin1(AnsiString(Form->Name).c_str());
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->objectName() == Name && Window->isWindow()) return Window;
    return nullptr;
}

template <class T = QWidget>
T* WidgetOf(TCustomForm* Form, const char* Name) {
    QWidget* Window = WindowOf(Form);
    return Window ? Window->findChild<T*>(QString::fromLatin1(Name)) : nullptr;
}

inline std::string Std(const AnsiString& S) { return std::string(S.c_str(), static_cast<std::size_t>(S.Length())); }

}  // namespace FormsTesting
