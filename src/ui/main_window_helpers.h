#pragma once
// Small helpers shared by the windows' sources.

#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <string>

namespace morvalen::ui {

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Text on a fixed light colour stays dark whatever the desktop theme says: a dark
// palette, or for a label a style sheet that makes text light (its own sheet wins).
inline void setcolour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    palette.setColor(role == QPalette::Base ? QPalette::Text : QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    if (qobject_cast<QLabel*>(widget) != nullptr) {
        widget->setStyleSheet(
            QStringLiteral("color: black; background-color: %1;").arg(colour.name()));
    }
}

template <class W>
inline W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace morvalen::ui
