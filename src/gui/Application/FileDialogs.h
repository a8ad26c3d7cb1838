#pragma once
#include <QString>
#include <QStringList>

class QWidget;

// What the file commands ask the user. The main window calls Qt's static file dialogs through
// this, so that tests can answer in their place.
class FileDialogs {
public:
    virtual ~FileDialogs();
    virtual QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter);
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter);
    // Reports the filter the user chose in `selectedFilter`; empty names and filter when cancelled.
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selectedFilter);
};
