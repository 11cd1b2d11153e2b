#include "scripteddialogs.h"

Answer ScriptedDialogs::messageBox(const QString &text, const QString &caption,
                                   MessageStyle style) {
    shown.push_back({QStringLiteral("message"), text, caption, style, false, {}});
    if (!buttons.empty()) {
        const Answer answer = buttons.front();
        buttons.pop_front();
        return answer;
    }
    if (style == MessageStyle::QuestionCancel)
        return Answer::Cancel;
    return style == MessageStyle::Question || style == MessageStyle::QuestionDefaultNo ? Answer::No
                                                                                       : Answer::Ok;
}

std::optional<QString> ScriptedDialogs::inputBox(const QString &caption, const QString &prompt,
                                                 const QString &initial, bool masked) {
    shown.push_back({QStringLiteral("input"), prompt, caption, {}, masked, initial});
    if (inputs.empty())
        return std::nullopt;
    const bool given = inputs.front().has_value();
    // An entry of nullopt scripts a cancel, while an empty QString scripts an accepted empty text;
    // `given` keeps the two apart after value_or() has made both look empty.
    const QString text = inputs.front().value_or(QString());
    inputs.pop_front();
    return given ? std::optional<QString>(text) : std::nullopt;
}

std::optional<DateRange> ScriptedDialogs::dateRangeBox(const QString &caption,
                                                       const DateRange &initial) {
    // The caption is stored as the text too, so texts("dates") yields captions. The offered range
    // becomes one string such as "2025-11-30/2025-12-02".
    shown.push_back(
        {QStringLiteral("dates"),
         caption,
         caption,
         {},
         false,
         initial.first.toString(Qt::ISODate) + u'/' + initial.last.toString(Qt::ISODate)});
    if (dateRanges.empty())
        return std::nullopt;
    const std::optional<DateRange> answer = dateRanges.front();
    dateRanges.pop_front();
    return answer;
}

void ScriptedDialogs::showMessage(const QString &text) {
    shown.push_back({QStringLiteral("plain"), text, {}, {}, false, {}});
}

void ScriptedDialogs::showError(const QString &text) {
    shown.push_back({QStringLiteral("error"), text, {}, {}, false, {}});
}

int ScriptedDialogs::count(const QString &kind) const {
    int n = 0;
    for (const Shown &s : shown)
        n += s.kind == kind;
    return n;
}

QStringList ScriptedDialogs::texts(const QString &kind) const {
    QStringList out;
    for (const Shown &s : shown)
        if (kind.isEmpty() || s.kind == kind)
            out << s.text;
    return out;
}
