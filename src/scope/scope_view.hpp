#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <bitset>
#include <optional>

#include "model/live_trace.hpp"

namespace k42::scope {

// The oscilloscope's drawing: the live values of a trace as curves over time, in lanes by unit (injection
// times in ms, engine speed in rpm, pressures in bar, temperatures in degrees Celsius, the level in V), the
// fuel mode as a band under them, the marks as vertical lines and a cursor under the mouse. Only the visible
// time range is visited, decimated to one lowest and highest value per pixel column, so an hour of data
// draws as fast as ten seconds.
//
// While it follows the trace the view's end is the trace's last sample; otherwise the fitter zooms with the
// wheel and scrolls by dragging.
//
// Thread: the UI thread only.
class ScopeView final : public QWidget {
    Q_OBJECT

  public:
    explicit ScopeView(QWidget* parent = nullptr);

    // The trace shown; it must outlive the view or be replaced first. Nothing is copied.
    void SetTrace(const LiveTrace* trace);
    void SetChannelShown(LiveChannel channel, bool shown);
    bool ChannelShown(LiveChannel channel) const { return shown_[static_cast<std::size_t>(channel)]; }
    void SetChannelColour(LiveChannel channel, const QColor& colour);
    void SetFuelNames(const QString& petrol, const QString& gas);

    // Following: the window's end moves with the trace's last sample; the window's length stays.
    void SetFollowing(bool following);
    bool following() const { return following_; }
    void SetSpan(double seconds);
    double span() const { return span_; }
    // The visible time range, in the trace's seconds.
    double viewFrom() const;
    double viewTo() const { return viewFrom() + span_; }
    // Shows the range ending at the time (when not following).
    void ShowUntil(double seconds);
    void ZoomAround(double seconds, double factor);

    std::optional<double> cursor() const { return cursor_; }
    void SetCursor(std::optional<double> seconds);
    // The time under a pixel column of the plot and back.
    double TimeAt(int x) const;
    int ColumnOf(double seconds) const;
    QRect PlotArea() const;

    static constexpr double kShortestSpan = 2.0;
    static constexpr double kLongestSpan = 24 * 3600.0;

  signals:
    void cursorMoved(std::optional<double> seconds);
    void rangeChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void PaintLanes(QPainter& painter, const QRect& plot);
    void PaintFuelBand(QPainter& painter, const QRect& band);
    void PaintMarks(QPainter& painter, const QRect& plot);
    void PaintTimeAxis(QPainter& painter, const QRect& plot);

    const LiveTrace* trace_ = nullptr;
    std::bitset<kLiveChannelCount> shown_;
    std::array<QColor, kLiveChannelCount> colours_;
    QString petrolName_;
    QString gasName_;
    bool following_ = true;
    double span_ = 30.0;
    double end_ = 30.0;  // when not following
    std::optional<double> cursor_;
    std::optional<int> dragFromX_;
    double dragFromEnd_ = 0;
};

}  // namespace k42::scope
