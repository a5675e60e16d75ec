// A panel with a caption and a fill level (0..100 percent) painted in the
// highlight colour from the left. Screens use one as their status line
// (elaMsg); a click on it is the status line's clearing event.
//
// A status line may grow: a caption longer than the panel is then shown
// whole, the panel grown upward over its window by as many lines as the
// caption needs, until a caption fits again. The window keeps its size.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

namespace ravelo {

class ElaPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(int fillLevel READ fillLevel WRITE setFillLevel)

public:
    explicit ElaPanel(QWidget *parent = nullptr);
    ~ElaPanel() override;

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

    // Off unless set: panels that hold other controls keep their size.
    bool growsUpward() const { return m_growsUpward; }
    void setGrowsUpward(bool grows);

    // Where the caption is drawn, in the coordinates of the panel's window:
    // inside the panel, or inside the panel grown upward when the caption
    // needs more room.
    QRect captionArea() const;

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class ElaPanelGrown;
    // Caption and fill onto a panel's face (this one or the grown one).
    void paintFace(QPainter &p, const QRect &inner, bool wrap) const;
    QString shownCaption() const;
    bool captionFits() const;
    // Shows, places or hides the grown panel for the caption as it stands.
    void placeGrown();

    QString m_caption;
    int m_fill = 0;
    Qt::Alignment m_align = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_wrap = false;
    bool m_pressed = false;
    bool m_growsUpward = false;
    QPointer<QWidget> m_grown;
};

} // namespace ravelo
