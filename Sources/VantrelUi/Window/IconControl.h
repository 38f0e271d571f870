// The standard icon button: a symbol, or a symbol over its caption, on a control face.
#pragma once

#include <VantrelUi/Window/ControlFace.h>

namespace vantrel {

class FaceCaption;
class FaceSymbol;

// Carries its name as tooltip and accessible name also when the caption is not shown; clicked() is the
// action, and a disabled control takes no click.
class IconControl : public ControlFace {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol)
public:
    IconControl(const QString& symbol, const QString& name, const QString& ink = {}, bool labeled = false,
                bool fills = false, QWidget* parent = nullptr, WenloLook* look = nullptr);

    QString symbol() const;
    void setSymbol(const QString& symbol);
    const QString& name() const { return name_; }
    void setName(const QString& name);
    bool labeled() const { return tall(); }
    void setLabeled(bool labeled);

private:
    QString name_;
    FaceSymbol* symbol_;
    FaceCaption* caption_;
};

} // namespace vantrel
