#pragma once
// `TAboutForm`: the program's name, version and revision rising across the window,
// painted step by step by a 10 ms timer on a canvas the window keeps.

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class QPushButton;

namespace morvalen::ui {

inline constexpr const char* productrevision = "100922";
inline constexpr const char* aboutpatternresource = ":/BITMAPD";

class TAboutForm : public QDialog {
    Q_OBJECT

  public:
    // `language` picks the captions from the message table; `patternresource` is
    // the 32 x 32 background tile, hatching replaces it when it cannot be loaded.
    explicit TAboutForm(std::string language, QWidget* parent = nullptr,
                        QString patternresource = aboutpatternresource);

    // One animation step.
    void timertic();

    int32_t scrollcounter() const { return scrollcounter_; }
    bool haspattern() const { return backpattern_.has_value(); }
    const QImage& canvas() const { return canvas_; }
    QRect rowrect(int row) const { return rows_.at(static_cast<size_t>(row)); }
    QRect textband() const { return textband_; }
    const QString& aboutline(int row) const { return aboutlines_.at(static_cast<size_t>(row)); }
    QTimer* timer1() { return &timer1_; }
    QPushButton* btnfermer() const { return btnfermer_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void initform();
    void btnfermerClick();
    void computerects();

    std::string language_;
    QString patternresource_;
    QPushButton* btnfermer_;
    QTimer timer1_;
    int32_t scrollcounter_ = 30;
    std::optional<QImage> backpattern_;
    std::array<QString, 8> aboutlines_;
    std::array<QRect, 8> rows_;
    QRect textband_;
    bool bandpainted_ = false;  // a previous step left a band to paint over
    QImage canvas_;
};

// The menu's "About": a new about window, modal, released when closed.
void showaboutwindow(const std::string& language, QWidget* parent);

}  // namespace morvalen::ui
