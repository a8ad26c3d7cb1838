#include "JobRunner.h"

#include <iostream>

struct JobRunner::Running {
    Job job;
    size_t next = 0;  // the step whose work runs or runs next
    bool stop = false; // skip the steps not begun
    bool go = true;    // what the last work returned; written by the worker before it ends
    std::thread worker;
    unsigned token = 0; // names the current work, so that a stale notice is ignored
    QElapsedTimer stageClock;
};

JobRunner::JobRunner(QObject* parent) : QObject(parent) {
    m_jobClock.start();
}

JobRunner::~JobRunner() {
    joinWorker();
}

bool JobRunner::refuseIfRunning(const QString& command) {
    if (!running()) return false;
    const QString reason = command + " not started: " + stage() + " is still running.";
    std::cerr << reason.toStdString() << std::endl;
    emit commandFailed(reason);
    return true;
}

bool JobRunner::start(Job job) {
    if (refuseIfRunning(job.name)) return false;
    m_job = std::make_unique<Running>();
    m_job->job = std::move(job);
    m_jobClock.start();
    emit runningChanged(true);
    runNext();
    return true;
}

QString JobRunner::name() const {
    return m_job ? m_job->job.name : QString();
}

QString JobRunner::stage() const {
    if (!m_job || m_job->next >= m_job->job.steps.size()) return name();
    return m_job->job.steps[m_job->next].stage;
}

qint64 JobRunner::stageSeconds() const {
    return m_job && m_job->stageClock.isValid() ? m_job->stageClock.elapsed() / 1000 : 0;
}

double JobRunner::jobSeconds() const {
    return m_job ? double(m_jobClock.elapsed()) / 1000 : m_lastJobSeconds;
}

const void* JobRunner::busyMesher() const {
    return m_job ? m_job->job.mesher : nullptr;
}

const void* JobRunner::busyMesh() const {
    return m_job ? m_job->job.mesh : nullptr;
}

void JobRunner::stopAfterStage() {
    if (m_job) m_job->stop = true;
}

void JobRunner::reportFailure(const QString& reason) {
    emit commandFailed(reason);
}

void JobRunner::runNext() {
    Running& run = *m_job;
    if (run.stop || run.next >= run.job.steps.size()) {
        end();
        return;
    }
    const Step& step = run.job.steps[run.next];
    run.stageClock.start();
    const unsigned token = ++run.token;
    emit stageStarted(step.stage);
    std::function<bool()> work = step.work;
    run.worker = std::thread([this, work, token, &run] {
        run.go = work ? work() : true;
        // Back on the GUI thread; a notice for a runner that is gone is dropped with it.
        QMetaObject::invokeMethod(this, [this, token] { workEnded(token); }, Qt::QueuedConnection);
    });
}

void JobRunner::workEnded(unsigned token) {
    if (!m_job || token != m_job->token) return;
    joinWorker();
    Running& run = *m_job;
    const Step& step = run.job.steps[run.next++];
    if (!run.go) run.stop = true;
    if (step.then) step.then();
    runNext();
}

void JobRunner::finishNow() {
    if (!m_job) return;
    Running& run = *m_job;
    run.stop = true;
    if (run.worker.joinable()) {
        joinWorker();
        ++run.token; // the notice already on its way is not for anything any more
        const Step& step = run.job.steps[run.next++];
        if (step.then) step.then();
    }
    end();
}

void JobRunner::end() {
    std::unique_ptr<Running> run = std::move(m_job);
    m_lastJobSeconds = double(m_jobClock.elapsed()) / 1000;
    // Not running any more: what finish refreshes (the docks' buttons) sees the data free again.
    if (run->job.finish) run->job.finish();
    emit runningChanged(false);
}

void JobRunner::joinWorker() {
    if (m_job && m_job->worker.joinable()) m_job->worker.join();
}
