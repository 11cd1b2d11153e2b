#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <type_traits>

// A form's widget by its designer name (the widget's objectName). The forms keep their widgets
// private; tests find them as a person would, by what is on the window. A missing widget ends
// the test program with its name, rather than a crash on a null pointer.
template <typename T, typename Owner>
T *child(const Owner &owner, const char *name) {
    const QObject *parent = nullptr;
    if constexpr (std::is_pointer_v<Owner>)
        parent = owner;
    else if constexpr (requires { owner.get(); })
        parent = owner.get();
    else
        parent = &owner;
    T *found = parent ? parent->template findChild<T *>(QLatin1String(name)) : nullptr;
    if (!found)
        qFatal("no widget %s named %s", T::staticMetaObject.className(), name);
    return found;
}
