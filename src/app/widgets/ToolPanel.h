#pragma once
// Panels of the main window.
//
// TPanel: a plain raised panel that may show a caption in its middle.
//
// TToolPanel: a panel with a caption bar and captioned sections stacked from top
// to bottom. A collapsible section folds to its caption bar when its caption is
// clicked; the sections below move up. Controls are placed in a section at the
// panel coordinates of the design (all sections unfolded): Place() converts
// them to the section's own coordinates, so a control keeps its place relative
// to its section when sections above it fold.

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPainter;

#include <vector>

namespace sdv {

class TImageList;

class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString caption_;
};

class TToolPanel;

class TToolSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int CaptionHeight = 20;

    QString Caption() const { return caption_; }
    void SetCaption(const QString& text);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);

    bool Collapsible() const { return collapsible_; }
    bool Collapsed() const { return collapsed_; }
    // Folds or unfolds the section (only a collapsible one folds).
    void SetCollapsed(bool on);

    // Height when unfolded, caption bar included.
    int DesignHeight() const { return designHeight_; }
    // Top of the section in the panel when every section is unfolded.
    int DesignTop() const { return designTop_; }

    // Puts w into the section at (x, y) in panel coordinates of the design.
    void Place(QWidget* w, int x, int y);
    void Place(QWidget* w, int x, int y, int width, int height);

    TToolPanel* Panel() const { return panel_; }

    // Where the caption's text is drawn (in bold), right of the image and left of
    // the fold mark.
    QRect CaptionTextRect() const;

signals:
    void CollapsedChanged(bool collapsed);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    friend class TToolPanel;
    TToolSection(TToolPanel* panel, const QString& caption, int height, bool collapsible, int imageIndex,
                 int designTop);

    TToolPanel* panel_;
    QString caption_;
    int designHeight_;
    int designTop_;
    bool collapsible_;
    bool collapsed_ = false;
    int imageIndex_;
};

class TToolPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int CaptionHeight = 17;

    explicit TToolPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& text);

    // Images of the section captions (not owned; may be null).
    void SetImages(const TImageList* images);
    const TImageList* Images() const { return images_; }

    // Adds a section below the last one.
    TToolSection* AddSection(const QString& caption, int height, bool collapsible = false, int imageIndex = -1);
    int SectionCount() const { return static_cast<int>(sections_.size()); }
    // Null for an index outside the list.
    TToolSection* Section(int index) const;

    // Height that shows the caption bar and every section as it stands now.
    int ContentHeight() const;
    // The least height that still shows every section: the stretch section (when
    // unfolded) down to its caption bar and MinStretchBody.
    int LeastHeight() const;

    // The section (-1: none) that takes the panel's height above or below its
    // content: it grows or shrinks, not below its caption bar and MinStretchBody.
    static constexpr int MinStretchBody = 60;
    void SetStretchSection(int index);

    // Where the caption's text is drawn (in bold).
    QRect CaptionTextRect() const;
    // Draws the caption bar into rect (the panel's top, or a bar that stands for it).
    void PaintCaptionBar(QPainter& p, const QRect& rect) const;

    QSize sizeHint() const override;

    // Sets the sections' places and heights for the panel's height now (a panel not
    // yet shown gets no resize event of its own until it is).
    void Relayout();

signals:
    // The caption bar looks otherwise: a new caption, the panel enabled or disabled.
    void CaptionChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    friend class TToolSection;

    QString caption_;
    const TImageList* images_ = nullptr;
    std::vector<TToolSection*> sections_;
    int stretch_ = -1;
};

// TToolPanelCaption: the caption bar of a tool panel drawn once more, as a bar of
// its own. Put over the top of a scroll area's viewport, it keeps the caption of the
// panel scrolled inside in view, at the place where the panel shows it unscrolled.
class TToolPanelCaption : public QWidget {
    Q_OBJECT
public:
    explicit TToolPanelCaption(TToolPanel* panel, QWidget* parent = nullptr);

    TToolPanel* Panel() const { return panel_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<TToolPanel> panel_;
    // The panel as the object whose events are watched (compared only: its events
    // come also while it is being destroyed, when it is no TToolPanel any more).
    const QObject* watched_;
};

}  // namespace sdv
