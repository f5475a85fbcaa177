// The widget toolkit's public API: retained interfaces with a widget tree, layout, text and
// messages, producing the vertex, triangle and command lists the renderer's interface pass draws.
// Every header listed here is public; the others under ui/ are the toolkit's own.
#pragma once

#include "ui/border.hpp"
#include "ui/brush.hpp"
#include "ui/builtin_fonts.hpp"
#include "ui/canvas.hpp"
#include "ui/constructors.hpp"
#include "ui/draw.hpp"
#include "ui/event.hpp"
#include "ui/font.hpp"
#include "ui/font_loader.hpp"
#include "ui/fwd.hpp"
#include "ui/message.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"
#include "ui/text_widget.hpp"
#include "ui/ui_loader.hpp"
#include "ui/user_interface.hpp"
#include "ui/widget.hpp"
