#pragma once

#include <QWidget>
#include <vector>

#include "calib/drive_scatter.hpp"
#include "calib/drive_what_if.hpp"

namespace k42::app {

// Petrol time (up) against manifold pressure (across) for one engine-speed band: petrol points blue, gas red.
class ScatterPlot final : public QWidget {
  public:
    explicit ScatterPlot(QWidget* parent = nullptr);
    void SetPoints(std::vector<ScatterPoint> points);
    void SetAxisNames(const QString& across, const QString& up);
    const std::vector<ScatterPoint>& points() const { return points_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<ScatterPoint> points_;
    QString across_;
    QString up_;
};

// A recording's gas times over time: as recorded (grey) and as the proposed MAP would have given them (red).
class WhatIfPlot final : public QWidget {
  public:
    explicit WhatIfPlot(QWidget* parent = nullptr);
    void SetReplay(WhatIfReplay replay);
    void SetNames(const QString& recorded, const QString& proposed);
    const WhatIfReplay& replay() const { return replay_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    WhatIfReplay replay_;
    QString recorded_;
    QString proposed_;
};

}  // namespace k42::app
