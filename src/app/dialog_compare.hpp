#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "model/config_compare.hpp"

class QTabWidget;
class QTableWidget;

namespace k42::app {

// The texts the compare dialog shows, in the current language.
struct CompareTexts {
    QString title;
    QString equal;
    QString setting;
    QString parametersTab;
    QString mapTab;
    QString temperatureTab;
    QString reducerTitle;
    QString gasTitle;
    std::function<QString(const units::ParameterField&)> fieldLabel;
};

// Every difference between two configurations: the parameters as a list (the label of the parameter page,
// both values in display units), the MAP and the two correction tables as grids of the right-hand values,
// each differing cell marked and carrying its difference.
class DialogCompare : public QDialog {
    Q_OBJECT
public:
    DialogCompare(const EcuSections& left, const QString& leftName, const EcuSections& right,
                  const QString& rightName, const CompareTexts& texts, QWidget* parent);

    QTabWidget& tabs() { return *tabs_; }
    QTableWidget& parameterList() { return *parameters_; }
    QTableWidget& mapGrid() { return *map_; }
    QTableWidget& temperatureGrid(CompareTable table) { return table == CompareTable::GasTemperature ? *gas_ : *reducer_; }
    const ConfigDifferences& differences() const { return differences_; }

private:
    ConfigDifferences differences_;
    QTabWidget* tabs_ = nullptr;
    QTableWidget* parameters_ = nullptr;
    QTableWidget* map_ = nullptr;
    QTableWidget* reducer_ = nullptr;
    QTableWidget* gas_ = nullptr;
};

}  // namespace k42::app
