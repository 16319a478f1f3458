/*
 * Turns a command text into a call: the text is split, its first word looked up in the builder
 * list, and a fresh command made, executed and deleted. RegisterEngineCommands has to run first,
 * since an empty list makes every name unknown. FreeEngineCommands empties the list, so that the
 * registration of the next start-up does not add the same names twice.
 */
#include "app/EngineCommands.h"

#include <cstdio>
#include <cstring>

#include "app/GameEngine.h"
#include "core/text/Tokenize.h"
#include "script/ScriptManager.h"

namespace {

// The first builder whose name equals the given one exactly.
CommandBuilder* FindBuilder(const String& name)
{
    LinkedList<CommandBuilder>& list = CommandBuilder::GetList();
    for (CommandBuilder* builder = list.GetHead(); builder; builder = LinkedList<CommandBuilder>::Next(builder)) {
        if (builder->GetName() == name)
            return builder;
    }
    return nullptr;
}

template <class Command>
void AddBuilder(const char* name)
{
    // The class's operator new is noexcept, so a failed allocation gives null here and the
    // constructor is skipped.
    if (CommandBuilder* builder = new CommandBuilder_Typed<Command>(name))
        CommandBuilder::GetList().AddTail(builder);
}

} // namespace

LinkedList<CommandBuilder>& CommandBuilder::GetList()
{
    static LinkedList<CommandBuilder> sList;
    return sList;
}

bool GameEngineCommand::RunsOnOwnThread(const char* text)
{
    if (!text)
        return false;
    // "LoadScript intro" is looked up as "LoadScript"; a text without a space is the name as a
    // whole.
    const char* space = std::strchr(text, ' ');
    const String name = space ? String(text, size_t(space - text)) : String(text);
    CommandBuilder* builder = FindBuilder(name);
    if (!builder)
        return false;
    // The flag is a field of the command, so one is made just to read it and is deleted without
    // being executed.
    GameEngineCommand* command = builder->NewCommand();
    if (!command)
        return false;
    const bool ownThread = command->mbOwnThread;
    delete command;
    return ownThread;
}

bool Cmd_GameEngineRun::Execute(const DCArray<String>&)
{
    // A null text gives the run step no further command. The run result is dropped: the command
    // succeeds whatever Launch answers.
    GameEngine::Launch(nullptr);
    return true;
}

bool Cmd_LoadScript::Execute(const DCArray<String>& arguments)
{
    if (arguments.GetSize() < 1)
        return false;
    // The request comes before Launch, so it is already in place when the run step begins.
    ScriptManager::RequestScriptLoad(arguments[0]);
    GameEngine::Launch(nullptr);
    return true;
}

bool Cmd_SetLanguageDatabase::Execute(const DCArray<String>& arguments)
{
    if (arguments.GetSize() < 1)
        return false;
    // The name reaches the script function as a value: it never becomes script text.
    ScriptManager::ExecuteCommand("LanguageSetDatabase(" + QuoteScriptString(arguments[0]) + ")");
    return true;
}

void RegisterEngineCommands()
{
    AddBuilder<Cmd_GameEngineRun>("Run");
    AddBuilder<Cmd_LoadScript>("LoadScript");
    AddBuilder<Cmd_SetLanguageDatabase>("SetLanguageDatabase");
}

void FreeEngineCommands()
{
    LinkedList<CommandBuilder>& list = CommandBuilder::GetList();
    while (CommandBuilder* builder = list.GetHead()) {
        // The links are part of the builder itself, so it leaves the list before it is deleted.
        list.Remove(builder);
        delete builder;
    }
}

bool ExecuteEngineCommandLine(const char* text, DCArray<String>& output)
{
    // Cleared first, so that the early returns leave no old content in the output.
    output.ClearElements();
    if (!text || !*text)
        return false;
    DCArray<String> words;
    Tokenize(String(text), words);
    // Applies to every word, the name included: "scripts/intro.lua" reaches the command as
    // "scripts\intro.lua".
    for (int32_t i = 0; i < words.GetSize(); ++i)
        words[i].ForwardSlashesToBackslashes();
    if (words.GetSize() == 0)
        return true;
    CommandBuilder* builder = FindBuilder(words[0]);
    if (!builder)
        return true;
    GameEngineCommand* command = builder->NewCommand();
    if (!command)
        return false;
    DCArray<String> arguments;
    for (int32_t i = 1; i < words.GetSize(); ++i)
        arguments.Add(words[i]);
    const bool result = command->Execute(arguments);
    // Copied before the delete, because the list belongs to the command.
    output = command->mArguments;
    delete command;
    return result;
}

String QuoteScriptString(const String& text)
{
    String quoted = "\"";
    char escape[8];
    for (char c : text) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not count as negative and get
        // escaped as control characters.
        const unsigned char byte = (unsigned char)c;
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Three digits always, so a digit that follows cannot join the escape.
            std::snprintf(escape, sizeof escape, "\\%03u", byte);
            // The number is decimal, as Lua reads it: a newline (10) becomes \010.
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}
