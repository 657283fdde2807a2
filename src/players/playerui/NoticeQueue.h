#pragma once
// Notices that can come faster than a viewer reads them: one box at a time,
// never one inside another, and those that come while a box is open go into
// the next one together.

#include <QObject>
#include <QStringList>

#include <functional>

namespace revu {

class TNoticeQueue : public QObject {
public:
    // show puts up one box and returns when the viewer closed it.
    TNoticeQueue(QObject* parent, std::function<void(const QString& message)> show);

    void Add(const QString& message);

    // One notice for many: the first few and the last in full (the last is
    // often what they add up to), the number of the rest between them.
    static QString Gathered(const QStringList& messages);

private:
    void ShowPending();

    std::function<void(const QString&)> show_;
    QStringList pending_;
    bool showing_ = false;
    bool scheduled_ = false;
};

} // namespace revu
