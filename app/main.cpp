#include <QApplication>
#include <memory>

#include "app/clock.h"
#include "app/datamodule.h"
#include "app/handlers.h"
#include "app/startup.h"
#include "forms/common/qtdialogs.h"
#include "forms/login/denglu_unit.h"
#include "forms/main/main_unit.h"

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    // A name only: a display name would be appended to every window's caption.
    QApplication::setApplicationName(QStringLiteral("bangdan"));

    QtDialogs dialogs;
    Clock clock;
    auto DataModule1 = std::make_unique<TDataModule1>();
    // An error before the event loop runs is shown and ends the program.
    if (!runHandler(dialogs, [&] { connectDatabase(*DataModule1); }))
        return 1;
    if (!DataModule1->SQLTransaction1.isActive())
        return 0;

    std::unique_ptr<Tmain_Form> main_Form;
    {
        Tdenglu_Form denglu_Form(*DataModule1, dialogs, [&] {
            main_Form = std::make_unique<Tmain_Form>(*DataModule1, dialogs, clock);
        });
        denglu_Form.exec();
    }
    if (!main_Form)
        return 0;

    main_Form->showMaximized();
    const int result = QApplication::exec();
    // Windows first, then the connection: closing it rolls back what was never committed.
    main_Form.reset();
    DataModule1.reset();
    return result;
}
