/*
 * Connects one lambda per hooked signal of a DataManager and appends that signal's name to a
 * shared list as it fires. A test builds the recorder, acts on the manager, then calls take() to
 * compare the order and start on an empty list.
 */
#pragma once
// The data manager's signals as a test hears them.
#include <QObject>
#include <string>
#include <vector>

#include "DataManager.h"

namespace AppTest {

// Records the name of every one of the thirteen signals, in the order they arrive, while it lives.
class Recorder {
public:
    explicit Recorder(DataManager& dm) {
        // Works only for signals without arguments, as the member pointer type demands; names must
        // outlive the recorder, as the literals below do.
        auto hook = [this, &dm](void (DataManager::*signal)(), const char* name) {
            m_connections.push_back(QObject::connect(&dm, signal, [this, name]() { names.push_back(name); }));
        };
        hook(&DataManager::dataAdded, "dataAdded");
        hook(&DataManager::dataRemoved, "dataRemoved");
        hook(&DataManager::dataChanged, "dataChanged");
        hook(&DataManager::meshAdded, "meshAdded");
        hook(&DataManager::meshRemoved, "meshRemoved");
        hook(&DataManager::fieldAdded, "fieldAdded");
        hook(&DataManager::fieldRemoved, "fieldRemoved");
        hook(&DataManager::volumeAdded, "volumeAdded");
        hook(&DataManager::volumeRemoved, "volumeRemoved");
        hook(&DataManager::meshListChanged, "meshListChanged");
        hook(&DataManager::fieldListChanged, "fieldListChanged");
        hook(&DataManager::volumeListChanged, "volumeListChanged");
        hook(&DataManager::selectionChanged, "selectionChanged");
    }
    // The lambdas hold this, so a connection left behind would write into a destroyed object.
    ~Recorder() {
        for (const QMetaObject::Connection& c : m_connections) QObject::disconnect(c);
    }
    // A copy's connections would still append to the original's list.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // Swapping empties names, so a second call returns only what arrived since the first.
    std::vector<std::string> take() {
        std::vector<std::string> n;
        n.swap(names);
        return n;
    }
    std::vector<std::string> names;

private:
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace AppTest
