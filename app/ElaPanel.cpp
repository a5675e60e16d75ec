/*
 * Draws a status-line panel: a sunken frame whose face shows a highlight fill from the left,
 * m_fill percent of its width, under the caption. When growing upward is on and the caption does
 * not fit, placeGrown lays an ElaPanelGrown over the window. That panel is a child of the window,
 * has this panel's width and bottom edge, and is as tall as the wrapped caption needs. Both faces
 * are painted by the same paintFace. Caption, wrap and grow changes, and this panel's resize, move
 * and show, re-run placeGrown; hiding this panel hides the grown one, and a left click on either
 * emits clicked.
 */
#include "app/ElaPanel.h"

#include <QMouseEvent>
#include <QPainter>

namespace ravelo {

namespace {

// Caption inset: kMargin on the left and right, half of it at the top and bottom.
constexpr int kMargin = 4;

// Room for the caption inside a panel's frame.
QRect textRect(const QFrame &panel)
{
    // E.g. a 200×20 contents rect gives 192×16 at (4, 2).
    return panel.contentsRect().adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2);
}

} // namespace

// The status line grown upward: a raised panel over the window, the same
// width as the status line and standing on its bottom edge, that paints the
// status line's caption and fill and passes its clicks on.
class ElaPanelGrown : public QFrame
{
public:
    // Parented to the window, not the panel, so it can cover the widgets above the status line;
    // the panel's destructor deletes it.
    ElaPanelGrown(ElaPanel *panel, QWidget *window) : QFrame(window), m_panel(panel)
    {
        setObjectName(panel->objectName() + QStringLiteral("_grown"));
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(panel->lineWidth());
        setFocusPolicy(Qt::NoFocus);
        setAutoFillBackground(true);
    }

protected:
    // Always wraps, since it is shown only for a caption that does not fit the panel.
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        QPainter p(this);
        p.setFont(m_panel->font());
        m_panel->paintFace(p, contentsRect(), true);
    }
    void mousePressEvent(QMouseEvent *event) override { m_pressed = event->button() == Qt::LeftButton; }
    // A left press then a left release inside it counts as a click; it emits the panel's own
    // signal, so listeners see one source for both faces.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (click)
            emit m_panel->clicked();
    }

private:
    ElaPanel *m_panel;
    bool m_pressed = false;
};

ElaPanel::ElaPanel(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

ElaPanel::~ElaPanel()
{
    // The grown panel belongs to the window, so Qt would not delete it with this panel; if the
    // window deleted it first, the QPointer is null and nothing is deleted here.
    delete m_grown.data();
}

void ElaPanel::setCaption(const QString &caption)
{
    // An equal caption neither repaints nor re-places the grown panel.
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
    placeGrown();
}

void ElaPanel::setFillLevel(int percent)
{
    // 150 becomes 100 and -5 becomes 0; the equality test runs on the clamped value.
    percent = qBound(0, percent, 100);
    if (percent == m_fill)
        return;
    m_fill = percent;
    update();
    // The grown panel paints the same fill.
    if (m_grown)
        m_grown->update();
}

void ElaPanel::setCaptionAlignment(Qt::Alignment align)
{
    // Alignment plays no part in captionFits, so nothing is re-placed.
    m_align = align;
    update();
}

void ElaPanel::setWordWrap(bool wrap)
{
    m_wrap = wrap;
    update();
    placeGrown();
}

void ElaPanel::setGrowsUpward(bool grows)
{
    m_growsUpward = grows;
    placeGrown();
}

// One unwrapped line plus margin and frame on each side, at least 40 wide: a caption 100 wide in a
// 1-wide frame asks for 100 + 2 × (4 + 1) = 110.
QSize ElaPanel::sizeHint() const
{
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(m_caption) + 2 * (kMargin + frameWidth());
    const int h = fm.height() + 2 * (kMargin + frameWidth());
    return QSize(qMax(w, 40), h);
}

QString ElaPanel::shownCaption() const
{
    // Messages are often built with CR LF line ends.
    QString text = m_caption;
    // CR LF is replaced first; otherwise each one would become two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool ElaPanel::captionFits() const
{
    const QString text = shownCaption();
    const QRect room = textRect(*this);
    const QFontMetrics fm(font());
    // One line is what a status line is made for, whatever its font's
    // leading; more lines must fit its height.
    if (!m_wrap)
        return !text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= room.width();
    // A 100000-high box lets boundingRect report the whole wrapped height at the room's width.
    const QRect needed = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
    // Taking the larger of the room and one line lets a single line fit even in a panel shorter
    // than its font.
    return needed.height() <= qMax(room.height(), fm.height());
}

void ElaPanel::placeGrown()
{
    QWidget *win = window();
    // Nothing grows for a top-level panel, a hidden one, an empty caption or one that fits.
    if (!m_growsUpward || win == this || !isVisible() || m_caption.isEmpty() || captionFits()) {
        if (m_grown)
            m_grown->hide();
        return;
    }
    // Made on first need; re-parented when the panel now sits in another window.
    if (!m_grown)
        m_grown = new ElaPanelGrown(this, win);
    else if (m_grown->parentWidget() != win)
        m_grown->setParent(win);
    const QRect own(mapTo(win, QPoint(0, 0)), size());
    // The frame and margins stay as the status line has them; only the
    // height follows the caption.
    const int width = textRect(*this).width();
    const QRect needed = QFontMetrics(font()).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                                            shownCaption());
    const int bottom = own.bottom() + 1;
    // Text height plus the panel's frame and margin overhead, at least the panel's height, at most
    // its bottom so the top stays in the window. E.g. height 24 with a 1-wide frame leaves 18 for
    // text, overhead 6; three lines of 15 give 51, so at bottom 400 it spans 349 to 400.
    const int tall = qMin(bottom, qMax(own.height(), needed.height() + height() - textRect(*this).height()));
    m_grown->setGeometry(own.left(), bottom - tall, own.width(), tall);
    // Raised above the window's other children so the caption lies on top.
    m_grown->raise();
    m_grown->show();
    m_grown->update();
}

QRect ElaPanel::captionArea() const
{
    // The grown panel is a child of the window, so its geometry is already in window coordinates.
    if (m_grown && m_grown->isVisible()) {
        const auto *grown = static_cast<const QFrame *>(m_grown.data());
        return textRect(*grown).translated(grown->geometry().topLeft());
    }
    const QRect room = textRect(*this);
    return QRect(mapTo(window(), room.topLeft()), room.size());
}

void ElaPanel::paintFace(QPainter &p, const QRect &inner, bool wrap) const
{
    if (m_fill > 0) {
        QRect lit = inner;
        // E.g. 200 wide at 30 percent lights 60.
        lit.setWidth(inner.width() * m_fill / 100);
        p.fillRect(lit, palette().brush(QPalette::Highlight));
    }
    if (m_caption.isEmpty())
        return;
    // From half-filled on, most of the text lies on the highlight and takes its text colour.
    p.setPen(palette().color(m_fill >= 50 ? QPalette::HighlightedText : QPalette::WindowText));
    int flags = int(m_align);
    if (wrap)
        flags |= Qt::TextWordWrap;
    // Same insets as textRect, so captionFits measures the area actually drawn.
    p.drawText(inner.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2), flags, shownCaption());
}

void ElaPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    paintFace(p, contentsRect(), m_wrap);
}

void ElaPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QFrame::mousePressEvent(event);
}

void ElaPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void ElaPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The grown panel copies this panel's window geometry, so resize, move and show each re-place
    // it.
    placeGrown();
}

void ElaPanel::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    placeGrown();
}

void ElaPanel::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    placeGrown();
}

void ElaPanel::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (m_grown)
        m_grown->hide();
}

} // namespace ravelo
