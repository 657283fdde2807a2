#pragma once
// TUpdLogForm: shows the log of an update, and keeps the texts as they were
// added so that the log file holds exactly those.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TUpdLogForm;
}

namespace revu {

class TUpdLogForm : public QDialog {
    Q_OBJECT

public:
    explicit TUpdLogForm(QWidget* parent = nullptr);
    ~TUpdLogForm() override;

    // A text with line breaks (CR LF, or a lone CR or LF) shows as several lines.
    void AddText(const std::string& text);
    void ClearLog();
    bool LogEmpty() const { return texts_.empty(); }
    const std::vector<std::string>& Texts() const { return texts_; }
    // Every added text followed by CR LF.
    std::string LogFileText() const;

    void FormResize();

    Ui::TUpdLogForm& Form() { return *ui_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TUpdLogForm> ui_;
    std::vector<std::string> texts_;
};

} // namespace revu
