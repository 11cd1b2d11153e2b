#include "forms/register/commandhost.h"

#include <QAction>
#include <QMenuBar>
#include <QStatusBar>

#include "core/register/ticketregister.h"
#include "forms/register/registerkeys.h"
#include "forms/stats/qtfilechooser.h"

namespace {

void giveKey(QAction *action) {
    const QKeySequence key = registerKeyOf(action->objectName());
    if (key.isEmpty())
        return;
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
}

}  // namespace

CommandHost::CommandHost(const Parts &parts, Runner runner)
    : parts_(parts),
      run_(std::move(runner)),
      systemFiles_(std::make_unique<QtFileChooser>(&parts.window)),
      files_(systemFiles_.get()) {}

CommandHost::~CommandHost() = default;

QMenu &CommandHost::menu(const char *name, const QString &title) {
    const QString objectName = QLatin1String(name);
    if (auto *existing = parts_.menuBar.findChild<QMenu *>(objectName))
        return *existing;
    QMenu *added = parts_.menuBar.addMenu(title);
    added->setObjectName(objectName);
    return *added;
}

QAction *CommandHost::addCommand(QMenu *menu, const char *name, const QString &text,
                                 Command command, CommandPage page) {
    QAction *action = menu ? menu->addAction(text) : parts_.menuBar.addAction(text);
    action->setObjectName(QLatin1String(name));
    giveKey(action);
    QObject::connect(action, &QAction::triggered, &parts_.window,
                     [this, command = std::move(command), page] { run_(command, page); });
    return action;
}

QAction *CommandHost::addWindowAction(const char *name) {
    auto *action = new QAction(&parts_.window);
    action->setObjectName(QLatin1String(name));
    parts_.window.addAction(action);
    giveKey(action);
    return action;
}

Query &CommandHost::tickets() const {
    return parts_.ticketRegister.tickets();
}

void CommandHost::showStatus(const QString &text) const {
    parts_.statusBar.showMessage(text);
}

void CommandHost::setFileChooser(FileChooser *files) {
    files_ = files ? files : systemFiles_.get();
}
