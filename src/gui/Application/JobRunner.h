#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// Long work off the GUI thread, one job at a time, so that the windows keep painting and the
// menus keep opening while a volume is meshed or a file is read.
//
// A job is a list of steps. A step's work runs on a worker thread and touches no widget and not
// the data manager; its `then` runs on the GUI thread once the work is done and before the next
// step's work starts, so it may read what the work made and show it (nothing else runs on the data
// meanwhile). `finish` runs on the GUI thread at the end, also when a step stopped the job or a stop
// was asked for. Whatever a job registers it registers in a `then` or in `finish`, so the data
// manager's signals come in the order they came when the work ran inside the click.
//
// The runner assumes nothing of the work beyond this: while a job runs, no other job runs, and the
// GUI leaves alone what the job works on (the main window disables what would touch it and marks
// the windows that show it busy).
class JobRunner : public QObject {
    Q_OBJECT

public:
    struct Step {
        Step(QString stage, std::function<bool()> work, std::function<void()> then = {})
            : stage(std::move(stage)), work(std::move(work)), then(std::move(then)) {}
        QString stage;              // named in the status bar while the work runs
        std::function<bool()> work; // worker thread; false skips the steps after this one
        std::function<void()> then; // GUI thread; may be empty
    };
    struct Job {
        QString name; // the command, for a refusal and for the end
        std::vector<Step> steps;
        std::function<void()> finish; // GUI thread; may be empty
        // What the job changes, for the windows that show it; null when nothing shown.
        const void* mesher = nullptr;
        const void* mesh = nullptr;
    };

    explicit JobRunner(QObject* parent = nullptr);
    // Waits for running work, without running anything on the GUI thread any more.
    ~JobRunner() override;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Starts the job; while another runs it is refused as refuseIfRunning says, and false returned.
    bool start(Job job);
    // True, after a line on standard error and commandFailed, when a job runs: for a command that
    // would touch the data and does not wait.
    bool refuseIfRunning(const QString& command);

    bool running() const { return m_job != nullptr; }
    // The running job's name and its current step's stage; empty when none runs.
    QString name() const;
    QString stage() const;
    // Whole seconds since the current stage began.
    qint64 stageSeconds() const;
    // Seconds since the job began (or the last one ended, when none runs).
    double jobSeconds() const;
    const void* busyMesher() const;
    const void* busyMesh() const;

    // The steps not begun yet are skipped: the current one ends as it would, then its `then` and
    // the job's `finish` run.
    void stopAfterStage();
    // Blocks until the running job is over, its current work done and its `then` and `finish`
    // run here; the steps not begun are skipped. For the main window's end.
    void finishNow();

    // A command's one-line reason for failing, for the status bar (the console has its own lines).
    void reportFailure(const QString& reason);

signals:
    // True when a job starts, false after its finish has run.
    void runningChanged(bool running);
    void stageStarted(const QString& stage);
    void commandFailed(const QString& reason);

private:
    struct Running;

    void runNext();
    void workEnded(unsigned token);
    void end();
    void joinWorker();

    std::unique_ptr<Running> m_job;
    QElapsedTimer m_jobClock;
    double m_lastJobSeconds = 0;
};
