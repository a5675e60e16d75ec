#include "app/ElaPanel.h"

#include <QMouseEvent>
#include <QPainter>

namespace ravelo {

namespace {
constexpr int kMargin = 4;
}

ElaPanel::ElaPanel(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void ElaPanel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void ElaPanel::setFillLevel(int percent)
{
    percent = qBound(0, percent, 100);
    if (percent == m_fill)
        return;
    m_fill = percent;
    update();
}

void ElaPanel::setCaptionAlignment(Qt::Alignment align)
{
    m_align = align;
    update();
}

void ElaPanel::setWordWrap(bool wrap)
{
    m_wrap = wrap;
    update();
}

QSize ElaPanel::sizeHint() const
{
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(m_caption) + 2 * (kMargin + frameWidth());
    const int h = fm.height() + 2 * (kMargin + frameWidth());
    return QSize(qMax(w, 40), h);
}

void ElaPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect inner = contentsRect();
    if (m_fill > 0) {
        QRect lit = inner;
        lit.setWidth(inner.width() * m_fill / 100);
        p.fillRect(lit, palette().brush(QPalette::Highlight));
    }
    if (m_caption.isEmpty())
        return;
    p.setPen(palette().color(m_fill >= 50 ? QPalette::HighlightedText : QPalette::WindowText));
    int flags = int(m_align);
    if (m_wrap)
        flags |= Qt::TextWordWrap;
    // Messages are often built with CR LF line ends.
    QString text = m_caption;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    p.drawText(inner.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2), flags, text);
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

} // namespace ravelo
