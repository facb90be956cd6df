# The dock: the model of panel tabs, trees and floating windows with its layout record
# (pure logic, tested without a window), and its view over the GUI layer.
find_package(nlohmann_json REQUIRED)
quoril_area(ui_dock ui/dock UNITY TEST_UNITY DEPS common settings ui_commands ui_gui LIBS nlohmann_json::nlohmann_json)
