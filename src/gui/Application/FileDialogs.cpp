/*
 * Each function hands its arguments unchanged to the QFileDialog static function of the same name,
 * which blocks until the user answers and returns an empty result on cancel; getSaveFileName also
 * passes on the pointer through which the chosen filter comes back.
 */
#include "FileDialogs.h"

#include <QFileDialog>

FileDialogs::~FileDialogs() {}

QStringList FileDialogs::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                          const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString FileDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString FileDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}
