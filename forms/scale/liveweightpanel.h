#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "core/scale/scalereader.h"
#include "forms/scale/weightlabels.h"

class Database;
class Dialogs;
class QPushButton;

// The live weight on the register: large figures with "稳定"/"动态" and the link's state, shown
// as the weighing dialog shows them, from a reader of its own, while the scale settings name a
// port (the panel is hidden otherwise). It starts reading when it is first shown.
//
// Only one reader may hold the port: while another window reads it, a Pause keeps the panel's
// reader stopped (the port is free when the Pause has been made), and when the last Pause ends
// the panel reads the settings again, as they are then, and starts anew.
class LiveWeightPanel : public QWidget {
    Q_OBJECT

public:
    // Its reader judges the weight by `clock`.
    LiveWeightPanel(Database &database, Dialogs &dialogs, const MonotonicClock &clock,
                    QWidget *parent = nullptr);
    ~LiveWeightPanel() override;

    class Pause {
    public:
        explicit Pause(LiveWeightPanel &panel);
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        QPointer<LiveWeightPanel> panel_;
    };

    // Reads the scale settings and reads the scale when they name a port; hides the panel when
    // they name none or cannot be read.
    void start();
    bool isPaused() const { return pauses_ > 0; }
    // The reader, while one runs.
    ScaleReader *reader() const { return reader_.get(); }

    // What the reader knows at this moment (as "确认" asks it); the last state shown when no
    // reader runs.
    ScaleState stateNow() const;
    // The weight the operator sees.
    QString shownText() const;
    // Below this many tonnes a weight is an empty scale (from the settings read at the start).
    double floorTonnes() const { return floorTonnes_; }
    void showState(const ScaleState &state);

    // "过磅": the register runs the command behind it.
    QPushButton *weighButton() const { return weighButton_; }

Q_SIGNALS:
    // Every state the panel shows, as its reader handed it on.
    void stateShown(const ScaleState &state);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void stopReader();

    WeightLabels labels_;
    QPushButton *weighButton_;
    Database &database_;
    Dialogs &dialogs_;
    const MonotonicClock &clock_;
    ScaleState state_;
    double floorTonnes_ = ScaleSettings::defaultFloorTonnes;
    std::unique_ptr<ScaleReader> reader_;
    int pauses_ = 0;
    bool started_ = false;
};
