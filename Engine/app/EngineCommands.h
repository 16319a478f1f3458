#pragma once
// Engine commands: named operations that a command text can ask of the engine before its
// application loop starts. Each command has a builder in one global list; the run step hands a
// command text to ExecuteEngineCommandLine, and the launch asks whether the run needs a thread
// of its own. Three commands exist: "Run", "LoadScript" and "SetLanguageDatabase".
#include <cstddef>

#include "core/container/DCArray.h"
#include "core/container/LinkedList.h"
#include "core/memory/EngineHeap.h"
#include "core/string/String.h"

class GameEngineCommand : public ListNode<GameEngineCommand> {
public:
    GameEngineCommand() = default;
    GameEngineCommand(const GameEngineCommand&) = delete;
    GameEngineCommand& operator=(const GameEngineCommand&) = delete;
    // Runs the command with its arguments (the words after its name); answers success.
    virtual bool Execute(const DCArray<String>& arguments) = 0;
    virtual ~GameEngineCommand() = default;

    // Whether the command the text names (the text up to its first space) runs the engine on a
    // thread of its own; false for a null text, a name without a builder, and every command here.
    static bool RunsOnOwnThread(const char* text);

    static void* operator new(size_t size) noexcept { return EngineHeap::Alloc(size); }
    static void operator delete(void* p) { EngineHeap::Free(p); }

    bool mbOwnThread = false;
    DCArray<String> mArguments; // handed back to the caller; empty for every command here
};

class CommandBuilder : public ListNode<CommandBuilder> {
public:
    CommandBuilder() = default;
    CommandBuilder(const CommandBuilder&) = delete;
    CommandBuilder& operator=(const CommandBuilder&) = delete;
    virtual ~CommandBuilder() = default;
    virtual String GetName() const = 0;
    // A new command of the builder's class; null when the heap is out.
    virtual GameEngineCommand* NewCommand() const = 0;

    // The global list of builders, in registration order.
    static LinkedList<CommandBuilder>& GetList();

    static void* operator new(size_t size) noexcept { return EngineHeap::Alloc(size); }
    static void operator delete(void* p) { EngineHeap::Free(p); }
};

template <class Command>
class CommandBuilder_Typed : public CommandBuilder {
public:
    explicit CommandBuilder_Typed(const String& name) : mName(name) {}
    String GetName() const override { return mName; }
    GameEngineCommand* NewCommand() const override { return new Command; }

private:
    String mName;
};

// "Run": launches the run step.
class Cmd_GameEngineRun : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// "LoadScript" name: asks the script manager to load the script, then launches the run step.
class Cmd_LoadScript : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// "SetLanguageDatabase" name: calls the script function LanguageSetDatabase with the name.
class Cmd_SetLanguageDatabase : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// Start-up: the builders "Run", "LoadScript" and "SetLanguageDatabase", in that order.
void RegisterEngineCommands();
// Shutdown: deletes every builder.
void FreeEngineCommands();

// Splits the text into words (quoted phrases stay one word, '/' becomes '\'), runs the command
// the first word names with the others as its arguments and puts the command's own argument
// list into the output. False for a null or empty text and when the command fails; true, with
// nothing run, when no builder has that name (names are compared with letter case).
bool ExecuteEngineCommandLine(const char* text, DCArray<String>& output);

// The text as a double-quoted script string whose value is the text itself: quotes,
// backslashes and control characters are escaped.
String QuoteScriptString(const String& text);
