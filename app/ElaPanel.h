// A panel with a caption and a fill level (0..100 percent) painted in the
// highlight colour from the left. Screens use one as their status line
// (elaMsg); a click on it is the status line's clearing event.
#pragma once

#include <QFrame>
#include <QString>

namespace ravelo {

class ElaPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(int fillLevel READ fillLevel WRITE setFillLevel)

public:
    explicit ElaPanel(QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    // Clamped to 0..100.
    int fillLevel() const { return m_fill; }
    void setFillLevel(int percent);

    Qt::Alignment captionAlignment() const { return m_align; }
    void setCaptionAlignment(Qt::Alignment align);
    // Long captions wrap at word (or, for Chinese, character) boundaries.
    bool wordWrap() const { return m_wrap; }
    void setWordWrap(bool wrap);

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_caption;
    int m_fill = 0;
    Qt::Alignment m_align = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_wrap = false;
    bool m_pressed = false;
};

} // namespace ravelo
