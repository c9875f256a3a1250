/*
 * Draws a time window of the trace and turns mouse input into changes of that window. viewFrom()
 * and span_ define what is visible: TimeAt and ColumnOf convert between seconds and pixel columns
 * with them, and the painters start from the same range, so curves, band, marks and axis line up.
 * Setters store their value and call update(); the drawing happens later in paintEvent. While
 * following_ is set, the range comes from the trace and end_ is not read; otherwise end_ holds the
 * right edge, and dragging and the wheel move it through ShowUntil and ZoomAround.
 */
#include "scope/scope_view.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

namespace k42::scope {

namespace {

struct Lane {
    DisplayUnit unit;
    double weight;     // share of the plot's height
    bool fromZero;     // the scale always shows 0
    const char* suffix;
};

// Lanes are stacked in this order from the top. The weights add up to 9, so the first lane gets
// 3/9 of the height left after the gaps. A channel whose unit has no entry here is not drawn.
constexpr std::array<Lane, 5> kLanes{{
    {DisplayUnit::Milliseconds, 3.0, true, "ms"},
    {DisplayUnit::Rpm, 2.0, true, "rpm"},
    {DisplayUnit::Bar, 1.5, true, "bar"},
    {DisplayUnit::DegreesCelsius, 1.5, false, "\u00b0C"},
    {DisplayUnit::Volts, 1.0, true, "V"},
}};

constexpr int kAxisWidth = 64;
constexpr int kRightMargin = 8;
constexpr int kTopMargin = 6;
constexpr int kLaneGap = 4;
constexpr int kFuelBandHeight = 16;
constexpr int kTimeAxisHeight = 18;
// Samples further apart than this are not joined by a line: the link was silent between them.
constexpr double kLongestJoin = 1.5;
// Counted in line segments of one curve, the vertical bars and the joins between them together,
// not in samples.
constexpr std::size_t kWideLinesUpTo = 400;

const QColor kBackground(255, 255, 255);
const QColor kLaneBackground(248, 250, 253);
const QColor kGrid(222, 226, 234);
const QColor kAxisText(40, 40, 70);
const QColor kPetrolBand(150, 170, 200);
const QColor kGasBand(235, 200, 40);
const QColor kFuelMark(230, 120, 0);
const QColor kUserMark(200, 0, 160);
const QColor kCursor(20, 20, 20);

// 1, 2 or 5 times a power of ten, at least the rough step.
double NiceStep(double rough) {
    // Written as a negation so that NaN also ends here, along with zero and negative values, for
    // which the logarithm gives no usable power.
    if (!(rough > 0)) return 1;
    // For rough = 230 the logarithm is about 2.36, so power is 100; 100 and 200 are too small and
    // the result is 500.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough) return factor * power;
    return 10 * power;
}

// Steps that divide minutes and hours evenly, which powers of ten would not: 7 gives 10, 40 gives
// 60. Beyond an hour the step is rounded up to whole hours, so 5000 gives 7200.
double NiceTimeStep(double rough) {
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0})
        if (step >= rough) return step;
    return 3600.0 * std::ceil(rough / 3600.0);
}

// Gives "0.5 s" for 0.5, "12 s" for 12 and "1:15" for 75. From one minute on a fraction is
// dropped, and minutes are not folded into hours: 3600 reads "60:00".
QString TimeText(double seconds) {
    const long long whole = std::llround(std::floor(seconds));
    const long long minutes = whole / 60;
    const long long rest = whole % 60;
    if (minutes == 0) return QStringLiteral("%1 s").arg(seconds, 0, 'f', seconds == std::floor(seconds) ? 0 : 1);
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

QString ValueText(double value, double step) {
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.2 gives ceil(0.7) = 1, a
    // step of 0.05 gives ceil(1.3) = 2.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    return QString::number(value, 'f', decimals);
}

}  // namespace

ScopeView::ScopeView(QWidget* parent) : QWidget(parent) {
    shown_.set();
    // Without tracking, Qt reports moves only while a button is held, and the cursor would not
    // follow a hovering mouse.
    setMouseTracking(true);
    // Small enough for a laptop screen at twice the scale; the lanes share what there is.
    setMinimumSize(320, 160);
    // Qt then does not clear the background before painting, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScopeView::SetTrace(const LiveTrace* trace) {
    trace_ = trace;
    // The cursor is a time in the previous trace's seconds and means nothing in the new one. It is
    // cleared directly, so cursorMoved is not emitted here.
    cursor_.reset();
    update();
}

void ScopeView::SetChannelShown(LiveChannel channel, bool shown) {
    shown_[static_cast<std::size_t>(channel)] = shown;
    update();
}

void ScopeView::SetChannelColour(LiveChannel channel, const QColor& colour) {
    colours_[static_cast<std::size_t>(channel)] = colour;
    update();
}

void ScopeView::SetFuelNames(const QString& petrol, const QString& gas) {
    petrolName_ = petrol;
    gasName_ = gas;
    update();
}

void ScopeView::SetFollowing(bool following) {
    if (following_ == following) return;
    // Has to be read before following_ changes: the end is still the followed one then, so the
    // picture stands still when following stops.
    end_ = viewTo();
    following_ = following;
    update();
    emit rangeChanged();
}

void ScopeView::SetSpan(double seconds) {
    // Taken before span_ changes, because viewTo() depends on it. When not following, the right
    // edge therefore stays and the left edge moves.
    const double end = viewTo();
    span_ = std::clamp(seconds, kShortestSpan, kLongestSpan);
    end_ = end;
    update();
    emit rangeChanged();
}

double ScopeView::viewFrom() const {
    const double first = trace_ ? trace_->firstSeconds() : 0;
    // A trace shorter than the window is shown from its first sample and fills the window from the
    // left. With first = 0 and span_ = 30, last = 12 gives 0 and last = 50 gives 20.
    if (following_) return std::max(trace_ ? trace_->lastSeconds() : 0, first + span_) - span_;
    return end_ - span_;
}

void ScopeView::ShowUntil(double seconds) {
    if (following_) return;
    const double first = trace_ ? trace_->firstSeconds() : 0;
    const double last = trace_ ? trace_->lastSeconds() : 0;
    // At least a tenth of the window stays to the right of the trace's start, and at most half a
    // window is empty after its end. With first = 0, last = 100 and span_ = 30 the end lies
    // between 3 and 115. The inner max keeps the upper limit above the lower one for a short
    // trace, as std::clamp requires.
    end_ = std::clamp(seconds, first + span_ * 0.1, std::max(last, first + span_) + span_ * 0.5);
    update();
    emit rangeChanged();
}

void ScopeView::ZoomAround(double seconds, double factor) {
    if (following_) return;
    const double from = viewFrom();
    // The fraction of the window left of the anchor, kept while the span changes. View 0 to 30,
    // anchor 10, factor 0.8: share is 1/3, the span becomes 24 and the end 10 - 8 + 24 = 26, so
    // the anchor is again a third of the way in, unless ShowUntil's limits shift the view.
    const double share = span_ > 0 ? (seconds - from) / span_ : 0.5;
    span_ = std::clamp(span_ * factor, kShortestSpan, kLongestSpan);
    ShowUntil(seconds - share * span_ + span_);
}

void ScopeView::SetCursor(std::optional<double> seconds) {
    // An unchanged cursor causes neither a repaint nor a signal, so a slot that writes the same
    // value back does not start a loop.
    if (cursor_ == seconds) return;
    cursor_ = seconds;
    update();
    emit cursorMoved(cursor_);
}

QRect ScopeView::PlotArea() const {
    // Width and height are kept at 1 or more because the time conversions and the painters divide
    // by the width.
    return QRect(kAxisWidth, kTopMargin, std::max(1, width() - kAxisWidth - kRightMargin),
                 std::max(1, height() - kTopMargin - kFuelBandHeight - kTimeAxisHeight - kLaneGap));
}

double ScopeView::TimeAt(int x) const {
    const QRect plot = PlotArea();
    return viewFrom() + (x - plot.left()) * span_ / plot.width();
}

int ScopeView::ColumnOf(double seconds) const {
    const QRect plot = PlotArea();
    // Rounded down rather than towards zero, so a time just before the view lands in the column
    // left of the plot and not in its first column.
    return plot.left() + static_cast<int>(std::floor((seconds - viewFrom()) * plot.width() / span_));
}

void ScopeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    const QRect plot = PlotArea();
    // Later painters draw over earlier ones. The marks' rectangle spans the lanes and the fuel
    // band, so they come after both.
    PaintLanes(painter, plot);
    PaintFuelBand(painter, QRect(plot.left(), plot.bottom() + kLaneGap, plot.width(), kFuelBandHeight));
    PaintMarks(painter, QRect(plot.left(), plot.top(), plot.width(), plot.height() + kLaneGap + kFuelBandHeight));
    PaintTimeAxis(painter, plot);
}

void ScopeView::PaintLanes(QPainter& painter, const QRect& plot) {
    double totalWeight = 0;
    for (const Lane& lane : kLanes) totalWeight += lane.weight;
    const double from = viewFrom();
    const double to = from + span_;
    const double step = span_ / plot.width();
    const int usable = plot.height() - kLaneGap * static_cast<int>(kLanes.size() - 1);
    int top = plot.top();
    painter.setFont(font());
    const QFontMetrics metrics(font());

    for (std::size_t l = 0; l < kLanes.size(); ++l) {
        const Lane& lane = kLanes[l];
        // The last lane takes whatever is left, so the fractions cut off in the other lanes do not
        // leave an unpainted strip at the bottom.
        const int height = l + 1 == kLanes.size() ? plot.bottom() + 1 - top
                                                   : static_cast<int>(usable * lane.weight / totalWeight);
        const QRect area(plot.left(), top, plot.width(), height);
        top += height + kLaneGap;
        painter.fillRect(area, kLaneBackground);

        // The lane's channels, decimated; their extent sets the scale.
        std::vector<std::pair<std::size_t, std::vector<ColumnExtent>>> curves;
        // Without a fixed zero the range starts inverted, so the first column with data sets both
        // ends. If no column has data, lo stays above hi, which is detected after the loop.
        double lo = lane.fromZero ? 0 : 1e300;
        double hi = lane.fromZero ? 0 : -1e300;
        for (std::size_t c = 0; c < kLiveChannelCount; ++c) {
            if (!shown_[c] || ChannelInfo(ChannelAt(c)).unit != lane.unit || !trace_) continue;
            auto columns = DecimateToColumns(*trace_, ChannelAt(c), from, to, plot.width());
            for (const ColumnExtent& column : columns) {
                if (!column.any) continue;
                lo = std::min(lo, column.min);
                hi = std::max(hi, column.max);
            }
            // The curves are kept until every channel of the lane has been seen, since the common
            // scale must be known before the first one can be drawn.
            curves.emplace_back(c, std::move(columns));
        }
        if (lo > hi) {
            lo = 0;
            hi = 1;
        }
        // Aims at about three intervals. A range of 0 to 820 gives a rough step of 273 and a tick
        // of 500, and rounding outwards makes the scale 0 to 1000.
        const double tick = NiceStep((hi - lo) / 3.0 > 0 ? (hi - lo) / 3.0 : 1.0);
        lo = std::floor(lo / tick) * tick;
        hi = std::ceil(hi / tick) * tick;
        // A constant value that sits exactly on a tick leaves both ends equal; one tick is added
        // so that y does not divide by zero.
        if (hi <= lo) hi = lo + tick;
        const auto y = [&](double value) { return area.bottom() - (value - lo) / (hi - lo) * (area.height() - 1); };

        painter.setPen(kGrid);
        // The half tick of slack keeps the top line when repeated addition ends slightly above hi.
        for (double v = lo; v <= hi + tick / 2; v += tick) painter.drawLine(QPointF(area.left(), y(v)), QPointF(area.right(), y(v)));
        painter.setPen(kAxisText);
        painter.drawText(QRect(0, area.top() - 2, kAxisWidth - 4, metrics.height()), Qt::AlignRight | Qt::AlignTop,
                         ValueText(hi, tick) + QLatin1Char(' ') + QString::fromUtf8(lane.suffix));
        painter.drawText(QRect(0, area.bottom() - metrics.height() + 2, kAxisWidth - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignBottom, ValueText(lo, tick));

        // The clip applies to the curves only. It is undone before the next lane, whose labels lie
        // in the margin outside the area.
        painter.save();
        painter.setClipRect(area);
        for (const auto& [channel, columns] : curves) {
            std::vector<QLineF> lines;
            lines.reserve(columns.size() * 2);
            std::optional<std::size_t> previous;
            for (std::size_t x = 0; x < columns.size(); ++x) {
                const ColumnExtent& column = columns[x];
                if (!column.any) continue;
                const double px = area.left() + static_cast<double>(x) + 0.5;
                lines.emplace_back(px, y(column.min), px, y(column.max));
                // Counts only the empty columns in between, so neighbouring columns are joined
                // however long one column lasts. At 0.1 s per column, points 11 columns apart
                // leave 1.0 s and are joined; 21 columns apart leave 2.0 s and are not.
                if (previous && (static_cast<double>(x - *previous) - 1) * step <= kLongestJoin) {
                    const ColumnExtent& before = columns[*previous];
                    lines.emplace_back(area.left() + static_cast<double>(*previous) + 0.5, y((before.min + before.max) / 2),
                                       px, y((column.min + column.max) / 2));
                }
                previous = x;
            }
            // A few lines read better two pixels wide; a dense hour draws at a third of the cost in one.
            QPen pen(colours_[channel]);
            // Qt draws a pen of width 0 one pixel wide whatever the painter's scale.
            pen.setWidth(lines.size() < kWideLinesUpTo ? 2 : 0);
            painter.setPen(pen);
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
        painter.restore();
    }
}

void ScopeView::PaintFuelBand(QPainter& painter, const QRect& band) {
    painter.fillRect(band, kLaneBackground);
    if (!trace_ || trace_->empty()) return;
    const double from = viewFrom();
    const double to = from + span_;
    const auto samples = trace_->samples();
    std::size_t i = trace_->FirstAtOrAfter(from);
    // The sample before the view decides the fuel at its left edge, so the run already under way
    // is included.
    if (i > 0) --i;
    const QFontMetrics metrics(font());
    // A run of one fuel lasts from its first sample to the first sample of the other fuel, or to a silence.
    while (i < samples.size() && samples[i].seconds < to) {
        const FuelMode mode = FuelModeOf(samples[i].live.statusBits);
        const double start = samples[i].seconds;
        double end = start;
        std::size_t j = i + 1;
        for (; j < samples.size() && FuelModeOf(samples[j].live.statusBits) == mode && samples[j].seconds < to; ++j) {
            if (samples[j].seconds - samples[j - 1].seconds > kLongestJoin) break;
        }
        // At a change of fuel the run reaches to the next sample, which leaves no hole between the
        // colours. Samples at 1.0 and 1.2 followed by the other fuel at 1.4 end at 1.4; if the
        // next sample comes at 5.0, the run ends at 1.2.
        end = j < samples.size() && samples[j].seconds - samples[j - 1].seconds <= kLongestJoin
                  ? samples[j].seconds
                  : samples[j - 1].seconds;
        const int left = std::max(band.left(), ColumnOf(start));
        // A run of a single sample has no duration but still gets one column.
        const int right = std::min(band.right(), std::max(ColumnOf(end), left + 1));
        if (right > left) {
            const QRect run(left, band.top(), right - left, band.height());
            painter.fillRect(run, mode == FuelMode::Gas ? kGasBand : kPetrolBand);
            const QString name = mode == FuelMode::Gas ? gasName_ : petrolName_;
            if (metrics.horizontalAdvance(name) + 6 < run.width()) {
                painter.setPen(kAxisText);
                painter.drawText(run, Qt::AlignCenter, name);
            }
        }
        i = j;
    }
}

void ScopeView::PaintMarks(QPainter& painter, const QRect& plot) {
    if (!trace_) return;
    const double from = viewFrom();
    const double to = from + span_;
    const QFontMetrics metrics(font());
    for (const TraceMark& mark : trace_->marks()) {
        if (mark.seconds < from || mark.seconds >= to) continue;
        const int x = ColumnOf(mark.seconds);
        QPen pen(mark.kind == MarkKind::User ? kUserMark : kFuelMark);
        pen.setStyle(mark.kind == MarkKind::User ? Qt::SolidLine : Qt::DashLine);
        pen.setWidth(mark.kind == MarkKind::User ? 2 : 1);
        painter.setPen(pen);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        if (mark.kind == MarkKind::User && !mark.note.empty()) {
            const QString note = QString::fromStdString(mark.note);
            const QRect box(x + 3, plot.top() + 2, metrics.horizontalAdvance(note) + 6, metrics.height() + 2);
            painter.fillRect(box, QColor(255, 255, 255, 220));
            painter.drawText(box, Qt::AlignCenter, note);
        }
    }
    if (cursor_ && *cursor_ >= from && *cursor_ < to) {
        QPen pen(kCursor);
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        const int x = ColumnOf(*cursor_);
        painter.drawLine(x, plot.top(), x, plot.bottom());
    }
}

void ScopeView::PaintTimeAxis(QPainter& painter, const QRect& plot) {
    const double from = viewFrom();
    const double to = from + span_;
    const QFontMetrics metrics(font());
    // The smallest distance between labels, converted to seconds. With a 40 pixel label, a plot of
    // 800 pixels and a span of 60 s this is 80 * 60 / 800 = 6, so ticks come every 10 s.
    const double tick = NiceTimeStep(span_ * (metrics.horizontalAdvance(QStringLiteral("00:00")) + 40) / plot.width());
    const int top = plot.bottom() + kLaneGap + kFuelBandHeight + 2;
    painter.setPen(kAxisText);
    // Ticks lie on multiples of the step, not at fixed places in the window, so they travel with
    // the curves while scrolling.
    for (double t = std::ceil(from / tick) * tick; t < to; t += tick) {
        // ShowUntil lets the view begin before the trace does, so times below zero can occur here.
        if (t < 0) continue;
        const int x = ColumnOf(t);
        painter.drawLine(x, top - 2, x, top + 2);
        painter.drawText(QRect(x - 40, top + 1, 80, kTimeAxisHeight - 2), Qt::AlignHCenter | Qt::AlignTop, TimeText(t));
    }
}

void ScopeView::mouseMoveEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    // Following can be switched on in the middle of a drag, hence the second check.
    if (dragFromX_ && !following_) {
        // Measured from where the drag began, not from the last move, so rounding does not add up.
        // On an 800 pixel plot showing 30 s, 80 pixels to the right move the end 3 s earlier.
        ShowUntil(dragFromEnd_ - (x - *dragFromX_) * span_ / PlotArea().width());
    }
    const QRect plot = PlotArea();
    // Comes after the scrolling, so that TimeAt already uses the shifted view.
    SetCursor(x >= plot.left() && x <= plot.right() ? std::optional<double>(TimeAt(x)) : std::nullopt);
}

void ScopeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || following_) return;
    dragFromX_ = static_cast<int>(event->position().x());
    dragFromEnd_ = viewTo();
    setCursor(Qt::ClosedHandCursor);
}

void ScopeView::mouseReleaseEvent(QMouseEvent*) {
    dragFromX_.reset();
    unsetCursor();
}

void ScopeView::leaveEvent(QEvent*) { SetCursor(std::nullopt); }

void ScopeView::wheelEvent(QWheelEvent* event) {
    if (following_) return;
    // Qt reports 120 units for one notch of an ordinary wheel. One notch up multiplies the span by
    // 0.8, one down by 1.25; finer devices give fractions. A purely horizontal turn gives 0 and is
    // left alone.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    ZoomAround(TimeAt(static_cast<int>(event->position().x())), std::pow(0.8, notches));
    event->accept();
}

}  // namespace k42::scope
