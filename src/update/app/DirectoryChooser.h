#pragma once
// The main window's folder choice as the desktop offers it: a tree of the
// folders on one volume, and a list of the mounted volumes that drives it.

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTreeView>

class QFileSystemModel;

namespace revu {

// Whether the system has drives (volumes with roots of their own, C:\, D:\)
// for a drive list to offer; elsewhere every folder is below "/".
constexpr bool HasDrives()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

class TDirectoryListBox : public QTreeView {
    Q_OBJECT

public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    // The chosen folder; empty when none is chosen.
    QString Directory() const { return directory_; }
    // Shows and selects the folder (and the volume it is on). Empty clears
    // the choice.
    void SetDirectory(const QString& path);

    // The label that shows the chosen folder, kept up to date by the list.
    void SetDirLabel(QLabel* label);

    // The root of the volume shown.
    QString Drive() const { return drive_; }
    void SetDrive(const QString& root);

signals:
    void DirectoryChanged(const QString& path);

protected:
    // A disabled list (while an update runs) stops watching the folders it
    // shows: an update makes and renames thousands of files there, and each
    // change would have the list read the folder again.
    void changeEvent(QEvent* event) override;

private:
    void ShowDirLabel();
    void ShowVolume(const QString& root);

    QFileSystemModel* model_;
    QPointer<QLabel> dirLabel_;
    QString directory_;
    QString drive_;
    bool settingDirectory_ = false;
};

class TDriveComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // Re-reads the mounted volumes.
    void ReadVolumes();
    QString Drive() const;
    // Selects the volume whose root is given (added when it is not listed).
    void SetDrive(const QString& root);
    // The list this box drives: choosing a volume moves the list to its root,
    // and the box follows the list's volume.
    void SetDirList(TDirectoryListBox* list);

private:
    QPointer<TDirectoryListBox> dirList_;
};

} // namespace revu
