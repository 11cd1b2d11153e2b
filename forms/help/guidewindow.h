#pragma once

#include <QWidget>

class QTextBrowser;

// The operator's guide, a Markdown file with its pictures beside it, shown in a window of its
// own beside the register.
class GuideWindow : public QWidget {
    Q_OBJECT

public:
    // Throws Error when the guide cannot be read.
    explicit GuideWindow(const QString &guideFile, QWidget *parent = nullptr);

private:
    QTextBrowser *text_;
};
