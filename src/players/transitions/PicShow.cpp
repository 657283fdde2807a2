#include "players/transitions/PicShow.h"

#include "players/transitions/TransitionNames.h"
#include "players/transitions/TransitionRenderer.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

namespace revu {

TPicShow::TPicShow(QWidget* parent)
    : QWidget(parent), clock_(std::make_unique<TTimerClock>()), rng_(std::random_device{}())
{
    pool_.setMaxThreadCount(1);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TPicShow::~TPicShow()
{
    clock_->Stop();
    ++generation_;
    // A frame still being computed refers to this view when it is delivered.
    pool_.waitForDone();
}

void TPicShow::SetBgPicture(const QImage& picture)
{
    bgPicture_ = picture;
    RecomposeIdleFrame();
}

void TPicShow::SetBgMode(TBackgroundMode mode)
{
    options_.BgMode = mode;
    RecomposeIdleFrame();
}

void TPicShow::SetCenter(bool center)
{
    options_.Center = center;
    RecomposeIdleFrame();
}

void TPicShow::SetStretch(bool stretch)
{
    options_.Stretch = stretch;
    RecomposeIdleFrame();
}

void TPicShow::SetFit(bool fit)
{
    options_.Fit = fit;
    RecomposeIdleFrame();
}

void TPicShow::SetColor(const QColor& color)
{
    options_.Color = color;
    RecomposeIdleFrame();
}

void TPicShow::SetStyle(int style)
{
    if (style >= 0 && style <= kTransitionStyleCount)
        style_ = style;
}

void TPicShow::SetClock(std::unique_ptr<TTransitionClock> clock)
{
    clock_->Stop();
    clock_ = std::move(clock);
}

QSize TPicShow::PixelSize() const
{
    const qreal dpr = devicePixelRatioF();
    return QSize(qRound(width() * dpr), qRound(height() * dpr)).expandedTo(QSize(1, 1));
}

void TPicShow::StartTransition()
{
    if (picture_.isNull() || busy_)
        return;
    busy_ = true;
    const QImage target = ComposeTarget(picture_, bgPicture_, PixelSize(), options_);
    QImage screen = current_;
    if (screen.size() != target.size()) {
        screen = QImage(target.size(), QImage::Format_RGB32);
        screen.fill(options_.Color);
        if (!current_.isNull()) {
            QPainter p(&screen);
            QImage old = current_;
            old.setDevicePixelRatio(1);
            p.drawImage(0, 0, old);
        }
    }
    screen.setDevicePixelRatio(1);
    restingPicture_ = picture_;
    atRest_ = false;
    // The target is fixed before the window hears of the start, so a new
    // Picture set by the handler waits for the next transition.
    if (OnStart)
        OnStart(*this, target, screen);
    if (!busy_)
        return; // the handler stopped it
    from_ = screen;
    to_ = target;
    transitionStyle_ = style_;
    seed_ = static_cast<uint32_t>(rng_());
    step_ = 0;
    ++generation_;
    clock_->Start(kStepMs, [this] { Tick(); });
}

void TPicShow::Tick()
{
    if (!busy_)
        return;
    ++step_;
    if (step_ >= kSteps) {
        Finish();
        return;
    }
    const int percent = step_ * 100 / kSteps;
    if (!threaded_) {
        ShowFrame(RenderTransitionFrame(transitionStyle_, percent, from_, to_, seed_));
        return;
    }
    // A frame still on its way means the machine is behind: skip this step
    // rather than pile up work.
    if (computing_)
        return;
    computing_ = true;
    const uint64_t generation = generation_;
    pool_.start([this, generation, percent, style = transitionStyle_, from = from_, to = to_, seed = seed_] {
        const QImage frame = RenderTransitionFrame(style, percent, from, to, seed);
        QMetaObject::invokeMethod(
            this,
            [this, generation, frame] {
                computing_ = false;
                if (busy_ && generation == generation_)
                    ShowFrame(frame);
            },
            Qt::QueuedConnection);
    });
}

void TPicShow::Finish()
{
    clock_->Stop();
    ++generation_;
    ShowFrame(to_);
    busy_ = false;
    atRest_ = true;
    if (OnComplete)
        OnComplete(*this);
    if (OnStop)
        OnStop(*this);
}

void TPicShow::StopTransition()
{
    if (!busy_)
        return;
    clock_->Stop();
    ++generation_;
    busy_ = false;
    atRest_ = false;
    if (OnStop)
        OnStop(*this);
}

void TPicShow::WaitForPendingFrame()
{
    pool_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

void TPicShow::ShowFrame(const QImage& frame)
{
    current_ = frame;
    current_.setDevicePixelRatio(devicePixelRatioF());
    update();
}

QImage TPicShow::RestingFrame() const
{
    return ComposeTarget(restingPicture_, bgPicture_, PixelSize(), options_);
}

void TPicShow::RecomposeIdleFrame()
{
    // Before the first picture the background alone: the first transition
    // starts from what the viewer already sees.
    if (busy_ || !atRest_)
        return;
    ShowFrame(RestingFrame());
}

void TPicShow::paintEvent(QPaintEvent* /*event*/)
{
    // Moved to a screen of another scale, the view keeps its size in pixels
    // of the layout but not in the screen's own.
    if (atRest_ && !busy_ && !current_.isNull() && current_.size() != PixelSize()) {
        current_ = RestingFrame();
        current_.setDevicePixelRatio(devicePixelRatioF());
    }
    QPainter p(this);
    p.fillRect(rect(), options_.Color);
    if (!current_.isNull())
        p.drawImage(QPointF(0, 0), current_);
}

void TPicShow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Frames of a transition under way have the old size: it ends at once
    // with the settled picture at the new one, so the view is never left
    // with a frame in its corner.
    if (busy_) {
        to_ = RestingFrame();
        Finish();
        return;
    }
    atRest_ = true;
    RecomposeIdleFrame();
}

void TPicShow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (OnDblClick)
        OnDblClick(*this);
    event->accept();
}

QImage LoadPictureFile(const QString& fileName, QString* error, TDecodeSize want)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    QByteArray format;
    if (ext == "bmp" || ext == "dib")
        format = "bmp";
    else if (ext == "jpg" || ext == "jpeg" || ext == "jpe")
        format = "jpeg";
    else if (ext == "png")
        format = "png";
    if (format.isEmpty()) {
        if (error != nullptr)
            *error = QStringLiteral("Unknown picture file extension (.%1)").arg(ext);
        return {};
    }
    QImageReader reader(fileName, format);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // The sizes asked for are upright ones; the reader scales before it turns.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize scaledTo;
    if (want.Kind != TDecodeSize::AsStored && !want.Size.isEmpty()) {
        const QSize upright = turned ? stored.transposed() : stored;
        if (want.Kind == TDecodeSize::Stretched)
            scaledTo = want.Size;
        else if (stored.isValid() && (upright.width() > want.Size.width() || upright.height() > want.Size.height()))
            scaledTo = upright.scaled(want.Size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    if (scaledTo.isValid())
        reader.setScaledSize(turned ? scaledTo.transposed() : scaledTo);
    // Only JPEG decodes at a reduced scale; the others are read whole first.
    const QSize decoded = scaledTo.isValid() && format == "jpeg" ? scaledTo : stored;
    const int64_t megabytes = static_cast<int64_t>(decoded.width()) * decoded.height() * 4 >> 20;
    if (stored.isValid() && QImageReader::allocationLimit() > 0 && megabytes > QImageReader::allocationLimit()) {
        if (error != nullptr)
            *error = QStringLiteral("The picture is too large to show: %1 \u00D7 %2 pixels would take %3 MB, more "
                                    "than the %4 MB a picture may.")
                         .arg(stored.width())
                         .arg(stored.height())
                         .arg(megabytes)
                         .arg(QImageReader::allocationLimit());
        return {};
    }
    QImage image = reader.read();
    if (image.isNull() && error != nullptr)
        *error = QStringLiteral("Cannot load the picture \"%1\": %2").arg(fileName, reader.errorString());
    return image;
}

} // namespace revu
