#pragma once
// TProgressDlg: two gauges, one for the file being processed and one for the
// whole package. File work runs on the window's thread, so the setters let
// pending window messages through to keep the windows painted and live.

#include "update/engine/UpdateRun.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace Ui {
class TProgressDlg;
}

namespace revu {

// v as a whole percentage of total: multiplied before dividing, rounded down
// so that a gauge is never ahead of the work (100 % is all of it), and kept
// within 0..100 as the gauge shows it. total must not be 0.
int GaugePercent(int64_t v, int64_t total);

// The gauges and the file name are repainted, and pending window messages
// handled, at most this often: an update of many small files would otherwise
// spend its time drawing.
inline constexpr int64_t kProgressRefreshMs = 40;

class TProgressDlg : public QDialog, public IUpdateProgress {
    Q_OBJECT

public:
    // Milliseconds on a steady clock; tests give their own.
    using TClock = std::function<int64_t()>;
    explicit TProgressDlg(QWidget* parent = nullptr, TClock clock = {});
    ~TProgressDlg() override;

    int64_t CurrentCompleted() const { return currentCompleted_; }
    int64_t CurrentTotal() const { return currentTotal_; }
    int64_t Completed() const { return completed_; }
    int64_t Total() const { return total_; }

    void SetCurrentCompleted(int64_t v);
    void SetCompleted(int64_t v);

    // IUpdateProgress
    void SetTotal(int64_t v) override;
    void SetCurrentTotal(int64_t v) override;
    void SetCurrentFileName(const std::string& name) override;
    void AddProgress(int64_t bytes) override;
    // The file's gauge full, the package's at the position reached.
    void RecordDone(int64_t position) override;
    void ShowProgress() override;

    Ui::TProgressDlg& Form() { return *ui_; }
    // Shows the counts as they are now and handles pending window messages.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Refreshes when the last refresh is long enough ago.
    void RefreshSoon();

    std::unique_ptr<Ui::TProgressDlg> ui_;
    TClock clock_;
    int64_t lastRefresh_ = std::numeric_limits<int64_t>::min() / 2; // never
    // What the gauges and the label are to show at the next refresh.
    int currentPercent_ = 0;
    int generalPercent_ = 0;
    std::string fileName_;
    bool fileNameChanged_ = false;
    int64_t currentCompleted_ = 0;
    int64_t currentTotal_ = 0;
    int64_t completed_ = 0;
    int64_t total_ = 0;
};

} // namespace revu
