#include "app/ElaPanel.h"

#include <QMouseEvent>
#include <QPainter>

namespace ravelo {

ElaPanel::ElaPanel(QWidget *parent) : QFrame(parent) {}
void ElaPanel::setCaption(const QString &caption) { m_caption = caption; update(); }
void ElaPanel::setFillLevel(int percent) { m_fill = qBound(0, percent, 100); update(); }
void ElaPanel::setCaptionAlignment(Qt::Alignment align) { m_align = align; update(); }
void ElaPanel::setWordWrap(bool wrap) { m_wrap = wrap; update(); }
QSize ElaPanel::sizeHint() const { return QFrame::sizeHint(); }
void ElaPanel::paintEvent(QPaintEvent *event) { QFrame::paintEvent(event); }
void ElaPanel::mousePressEvent(QMouseEvent *event) { QFrame::mousePressEvent(event); }
void ElaPanel::mouseReleaseEvent(QMouseEvent *event) { emit clicked(); QFrame::mouseReleaseEvent(event); }

} // namespace ravelo
