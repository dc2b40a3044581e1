// The start selector: makes sure the host keeps the module's stored image,
// reads the script's command, runs the action and answers the script.
#pragma once

// Works through the module globals that PluginMain has just set. Throws
// ScriptingFailure when the host's scripting suite fails, and std::bad_alloc;
// PluginMain turns both into a result code. Every lock it takes is released
// on every way out.
void HandleStart();
