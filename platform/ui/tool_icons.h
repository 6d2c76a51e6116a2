// The symbols of the tool bars' buttons, drawn by the program itself so that they show the same
// with any installed font or icon theme. Each is drawn as lines and shapes at the size asked
// for, sharp on screens of any pixel ratio.
#pragma once

#include <QIcon>

enum class TToolIcon {
    ZoomIn,
    ZoomOut,
    Hand,
    Zoom,
    PageWidth,
    WholePage,
    Print,
    Export,
    Dock,
    Close
};

QIcon ToolIcon(TToolIcon Kind);
