// Loaded into a program by Qt itself (QT_PLUGIN_PATH naming the folder above "generic/",
// QT_QPA_GENERIC_PLUGINS=windowprobe) so that a script can tell from outside that the program
// got to a window: once a visible top-level window carries the title WINDOW_PROBE_TITLE, it
// prints "window: <title>" and ends the program's event loops, as closing the window would.
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <cstdio>

class WindowProbe : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowprobe.json")

public:
    QObject *create(const QString &, const QString &) override {
        // Owned by the application, which deletes its generic plugins' objects at its end.
        auto *look = new QTimer;
        const QString wanted = qEnvironmentVariable("WINDOW_PROBE_TITLE");
        QObject::connect(look, &QTimer::timeout, look, [look, wanted] {
            for (const QWindow *window : QGuiApplication::topLevelWindows()) {
                if (window->isVisible() && window->title() == wanted) {
                    look->stop();
                    std::printf("window: %s\n", window->title().toUtf8().constData());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                    return;
                }
            }
        });
        look->start(50);
        return look;
    }
};

#include "windowprobe.moc"
