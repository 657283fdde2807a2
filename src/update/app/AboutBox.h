#pragma once
// TAboutBox: Update's about box, made, shown modally and freed by the main window.

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}

namespace revu {

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    void FormCreate() {}

    Ui::TAboutBox& Form() { return *ui_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
};

} // namespace revu
