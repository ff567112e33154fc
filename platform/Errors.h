#pragma once
// The one exception hierarchy of the system. Every error carries a UTF-8 message
// that is shown unchanged to the user.
#include <exception>
#include <new>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// Standard errors with their fixed texts.
class EReadError : public Exception {
public:
    EReadError() : Exception("ストリームからの読み込みエラー") {}
};

class EWriteError : public Exception {
public:
    EWriteError() : Exception("ストリームへの書き込みエラー") {}
};

class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string& path) : Exception("ファイル " + path + " は開けません")
    {}
};

class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
};

class EInvalidCast : public Exception {
public:
    EInvalidCast() : Exception("Invalid class typecast") {}
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

// A list index outside 0..Count-1.
class EListError : public Exception {
public:
    explicit EListError(long long index)
        : Exception("List index out of bounds (" + std::to_string(index) + ")")
    {}
};

// The text the user sees for any error: the message of ours, the out-of-memory message for
// an allocation failure, else what the exception says. The window and the programs report
// a failure in the same words through it.
inline std::string ErrorText(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return EOutOfMemory().Message();
    return e.what();
}
