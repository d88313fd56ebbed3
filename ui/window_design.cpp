#include "ui/window_design.h"

#include <cmath>
#include <string>

#include "encoding/formats.h"
#include "ui/help_texts.h"

namespace quelt {

int TwipsToPixels(int twips, double logicalDpi) {
    return static_cast<int>(std::lround(twips * logicalDpi / 1440.0));
}

namespace {

MenuDesign LineSettingMenu(std::string_view name, std::string_view caption, LineField field) {
    MenuDesign menu{name, caption, {}};
    for (const LineSettingItem& item : kLineSettingItems) {
        if (item.field == field) {
            menu.items.push_back(
                {item.objectName, item.caption, MenuCommand::LineSetting, 0, field, item.value, {}});
        }
    }
    return menu;
}

}  // namespace

std::vector<MenuDesign> MenuTree() {
    std::vector<MenuDesign> tree;

    tree.push_back({"Port_Menu",
                    "P&ort",
                    {
                        {"Port_1", "Com &1", MenuCommand::Port, 1, {}, {}, {}},
                        {"Port_2", "Com &2", MenuCommand::Port, 2, {}, {}, {}},
                        {"Port_3", "Com &3", MenuCommand::Port, 3, {}, {}, {}},
                        {"Port_4", "Com &4", MenuCommand::Port, 4, {}, {}, {}},
                    }});
    tree.push_back(LineSettingMenu("Baud_Menu", "&Baud Rate", LineField::Baud));
    tree.push_back(LineSettingMenu("Parity_Menu", "&Parity", LineField::Parity));
    tree.push_back(LineSettingMenu("Databits_Menu", "&Databits", LineField::Databits));

    MenuDesign stream{"Stream_Menu", "&Stream", {}};
    for (const StreamFormatItem& f : kStreamFormats) {
        // The one keyboard shortcut of the window chooses the Custom text.
        std::string_view shortcut = f.code == kFormatCustom ? "Ctrl+A" : "";
        stream.items.push_back({f.objectName, f.caption, MenuCommand::Stream, f.code, {}, {}, shortcut});
    }
    tree.push_back(std::move(stream));

    // The scale window, which answers a host on the selected port as a scale indicator, and the
    // reader window, which listens to one there (the item's number tells them apart).
    tree.push_back({"Scale_Menu",
                    "S&cale",
                    {{"Scale_Answer", "&Answer as a Scale\u2026", MenuCommand::Scale, 0, {}, {}, "Ctrl+K"},
                     {"Scale_Read", "&Read a Scale\u2026", MenuCommand::Scale, 1, {}, {}, "Ctrl+R"}}});

    MenuDesign help{"Help_Menu", "&Help", {}};
    const auto& messages = HelpMessages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        help.items.push_back({messages[i].itemName,
                              messages[i].caption,
                              MenuCommand::Help,
                              static_cast<std::int16_t>(i),
                              {},
                              {},
                              {}});
    }
    tree.push_back(std::move(help));
    return tree;
}

}  // namespace quelt
