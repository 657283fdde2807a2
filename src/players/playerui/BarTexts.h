#pragma once
// The bar's caption and file name: each takes the bar's width from where it
// starts, and a text wider than that ends in "…", whole in its tool tip.

#include <QObject>
#include <QString>

#include <map>

class QLabel;
class QWidget;

namespace revu {

class TBarTexts : public QObject {
public:
    // The labels stand in bar; they follow its width from now on.
    TBarTexts(QWidget& bar, std::initializer_list<QLabel*> labels);

    void SetText(QLabel* label, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fit(QLabel* label);

    QWidget& bar_;
    std::map<QLabel*, QString> texts_;
};

} // namespace revu
