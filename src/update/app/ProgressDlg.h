#pragma once
// TProgressDlg: two gauges, one for the file being processed and one for the
// whole package. File work runs on the window's thread, so the setters let
// pending window messages through to keep the windows painted and live.

#include "update/engine/UpdateRun.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class TProgressDlg;
}

namespace revu {

// v as a whole percentage of total: multiplied before dividing, halves
// rounded up, and kept within 0..100 as the gauge shows it. total must not be 0.
int GaugePercent(int64_t v, int64_t total);

class TProgressDlg : public QDialog, public IUpdateProgress {
    Q_OBJECT

public:
    explicit TProgressDlg(QWidget* parent = nullptr);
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
    void ShowProgress() override;

    Ui::TProgressDlg& Form() { return *ui_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TProgressDlg> ui_;
    int64_t currentCompleted_ = 0;
    int64_t currentTotal_ = 0;
    int64_t completed_ = 0;
    int64_t total_ = 0;
};

} // namespace revu
