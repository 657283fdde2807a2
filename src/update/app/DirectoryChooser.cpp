/*
 * A folder tree and a drive box that follow each other. TDirectoryListBox shows one volume's
 * folders from a QFileSystemModel and keeps the chosen folder in native separators. It emits
 * DirectoryChanged when the user or SetDirectory changes that folder, and mirrors it in an
 * optional label. TDriveComboBox lists mounted volume roots; picking one moves the linked list to
 * that root, and each list change moves the combo to the list's volume. settingDirectory_ keeps
 * the selection handler quiet while SetDirectory moves the current row, so one change emits one
 * signal.
 */
#include "update/app/DirectoryChooser.h"

#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>

namespace revu {

namespace {

QString VolumeRoot(const QString& path)
{
    // Without drives the list shows the one tree from "/", whatever is
    // mounted where.
    if (!HasDrives())
        return QDir::rootPath();
    // A path QStorageInfo cannot place falls back to the root of its own path.
    const QStorageInfo volume(path);
    return volume.isValid() ? volume.rootPath() : QDir(path).rootPath();
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this))
{
    // Folders and drives only, without the "." and ".." entries.
    model_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    setModel(model_);
    // Only the name column stays visible.
    for (int column = 1; column < model_->columnCount(); ++column)
        hideColumn(column);
    header()->hide();
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // SetDirectory emits its own signal, so changes it makes are ignored here, as is an
        // invalid index.
        if (settingDirectory_ || !current.isValid())
            return;
        directory_ = QDir::toNativeSeparators(model_->filePath(current));
        ShowDirLabel();
        emit DirectoryChanged(directory_);
    });
    // Folders are read in the background: keep the chosen one in sight as
    // the folders above it fill in.
    // The view lays new rows out later, so the scroll waits for that.
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
        // A zero-delay timer runs the scroll after the view has laid out the new rows.
        QTimer::singleShot(0, this, [this] {
            if (currentIndex().isValid())
                scrollTo(currentIndex());
        });
    });
    SetDirectory(QDir::currentPath());
}

void TDirectoryListBox::SetDirectory(const QString& path)
{
    // cleanPath removes "." parts and doubled or trailing separators, e.g. "C:/a/./b/" becomes
    // "C:/a/b" before it is made native.
    directory_ = path.isEmpty() ? QString() : QDir::toNativeSeparators(QDir::cleanPath(path));
    settingDirectory_ = true;
    if (directory_.isEmpty()) {
        clearSelection();
        setCurrentIndex(QModelIndex());
    } else {
        // The volume is switched first, so the folder's index lies in the tree being shown.
        ShowVolume(VolumeRoot(directory_));
        const QModelIndex index = model_->index(QDir::fromNativeSeparators(directory_));
        // Without an index the selection stays as it was, but directory_ still holds the path and
        // is still signalled.
        if (index.isValid()) {
            for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
                expand(up);
            setCurrentIndex(index);
            expand(index);
            scrollTo(index);
        }
    }
    settingDirectory_ = false;
    ShowDirLabel();
    emit DirectoryChanged(directory_);
}

void TDirectoryListBox::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        model_->setOption(QFileSystemModel::DontWatchForChanges, !isEnabled());
}

void TDirectoryListBox::SetDirLabel(QLabel* label)
{
    dirLabel_ = label;
    ShowDirLabel();
}

void TDirectoryListBox::SetDrive(const QString& root)
{
    // Picking the volume already shown keeps the current folder; both sides are cleaned, so
    // trailing separators do not matter.
    if (root.isEmpty() || QDir::cleanPath(root) == QDir::cleanPath(drive_))
        return;
    SetDirectory(root);
}

void TDirectoryListBox::ShowVolume(const QString& root)
{
    if (root == drive_)
        return;
    drive_ = root;
    model_->setRootPath(root);
    // The view's root is the parent of the volume root, so the volume itself appears as the top
    // row.
    setRootIndex(model_->index(root).parent());
}

void TDirectoryListBox::ShowDirLabel()
{
    if (dirLabel_ == nullptr)
        return;
    // Long folders lose their middle, as a path label does.
    dirLabel_->setText(dirLabel_->fontMetrics().elidedText(directory_, Qt::ElideMiddle, dirLabel_->width()));
    dirLabel_->setToolTip(directory_);
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    ReadVolumes();
    connect(this, &QComboBox::activated, this, [this](int) {
        if (dirList_ != nullptr)
            dirList_->SetDrive(Drive());
    });
}

void TDriveComboBox::ReadVolumes()
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            roots.append(volume.rootPath());
    // Volumes reported more than once appear once, sorted by root path.
    roots.removeDuplicates();
    std::sort(roots.begin(), roots.end());
    const QString current = Drive();
    clear();
    for (const QString& root : roots)
        addItem(QDir::toNativeSeparators(root), root);
    // The previous choice survives a re-read; if the volume is gone, SetDrive adds it back.
    if (!current.isEmpty())
        SetDrive(current);
}

QString TDriveComboBox::Drive() const
{
    return currentData().toString();
}

void TDriveComboBox::SetDrive(const QString& root)
{
    int index = findData(root);
    // An unknown root is appended, so the combo can always show the list's volume.
    if (index < 0) {
        addItem(QDir::toNativeSeparators(root), root);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list)
{
    dirList_ = list;
    if (list == nullptr)
        return;
    // The combo starts on the list's volume, then follows each DirectoryChanged.
    if (!list->Drive().isEmpty())
        SetDrive(list->Drive());
    connect(list, &TDirectoryListBox::DirectoryChanged, this, [this] {
        if (dirList_ != nullptr && !dirList_->Drive().isEmpty())
            SetDrive(dirList_->Drive());
    });
}

} // namespace revu
