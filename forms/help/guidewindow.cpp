/*
 * Opens a Markdown guide in a top-level window that a text browser fills. The file is checked
 * before the browser is made, so a missing guide ends in an Error instead of an empty window.
 */
#include "forms/help/guidewindow.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "common/error.h"

GuideWindow::GuideWindow(const QString &guideFile, QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("GuideWindow"));
    setWindowTitle(QStringLiteral("使用说明"));
    // Closing deletes the window, so it must be created with new, and a plain pointer kept to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(980, 720);
    const QFileInfo file(guideFile);
    if (!file.isFile() || !file.isReadable())
        throw Error(QStringLiteral("找不到使用说明“%1”。请检查程序是否完整安装。")
                        .arg(QDir::toNativeSeparators(file.filePath())));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("GuideText"));
    text_->setOpenExternalLinks(true);
    // Pictures are named relative to the guide's own folder.
    text_->setSource(QUrl::fromLocalFile(file.absoluteFilePath()), QTextDocument::MarkdownResource);
    layout->addWidget(text_);
}
