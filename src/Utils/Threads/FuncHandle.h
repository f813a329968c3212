// Bound callbacks: a member or global function stored with its arguments, to be run later on any thread,
// copied and deleted. FuncHandle is the abstract base; FuncHandleM/MA1/MA2/MA4/MA5 bind a member function
// of an object with 0, 1, 2, 4 or 5 arguments, FuncHandleG/GA1/GA2/GA4 a global function with 0, 1, 2 or 4.
//
// Template parameters are the object class, the result type (discarded by run) and the declared argument
// types. An argument of value type is copied into the handle and passed as a copy at each run; an argument
// of reference type is stored as a reference, so the object referred to must outlive the handle. The
// handle never owns the object it calls. The class template arguments are deduced from the function:
//
//     AtExit::addMethod(new FuncHandleG(&UniqueString::cleanup));
//     new FuncHandleMA1(this, &EmailMessage::send, 3u);
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

class FuncHandle {
public:
    FuncHandle() = default;
    virtual ~FuncHandle() = default;

    // Calls the bound function with the stored arguments.
    virtual void run() = 0;
    // A new handle bound to the same function, object and arguments; the caller owns it.
    virtual FuncHandle* copy() const = 0;

protected:
    FuncHandle(const FuncHandle&) = default;
    FuncHandle& operator=(const FuncHandle&) = delete;
};

namespace funchandle_detail {

// A member function (const or not; virtual ones dispatch on the object) with its stored arguments.
template <class C, class R, class... A> class Member : public FuncHandle {
public:
    using Method = R (C::*)(A...);
    using ConstMethod = R (C::*)(A...) const;

    Member(C* object, Method method, std::type_identity_t<A>... args)
        : m_object(object), m_method(method), m_args(static_cast<std::type_identity_t<A>&&>(args)...) {}
    // A const member may be bound to a const object; only that member is ever called on it.
    Member(const C* object, ConstMethod method, std::type_identity_t<A>... args)
        : m_object(const_cast<C*>(object)), m_constMethod(method),
          m_args(static_cast<std::type_identity_t<A>&&>(args)...) {}

    void run() override {
        std::apply(
            [this](auto&... args) {
                if (m_method)
                    (m_object->*m_method)(args...);
                else
                    (m_object->*m_constMethod)(args...);
            },
            m_args);
    }

    C* object() const noexcept { return m_object; }

private:
    C* m_object;
    Method m_method = nullptr;
    ConstMethod m_constMethod = nullptr;
    std::tuple<A...> m_args;
};

// A global (or static member) function with its stored arguments.
template <class R, class... A> class Global : public FuncHandle {
public:
    using Function = R (*)(A...);

    Global(Function function, std::type_identity_t<A>... args)
        : m_function(function), m_args(static_cast<std::type_identity_t<A>&&>(args)...) {}

    void run() override {
        std::apply([this](auto&... args) { m_function(args...); }, m_args);
    }

private:
    Function m_function;
    std::tuple<A...> m_args;
};

} // namespace funchandle_detail

// The object parameter is not used for deduction, so a derived object binds a base class's member.
template <class C, class R> class FuncHandleM : public funchandle_detail::Member<C, R> {
    using Base = funchandle_detail::Member<C, R>;

public:
    FuncHandleM(std::type_identity_t<C>* object, R (C::*method)()) : Base(object, method) {}
    FuncHandleM(const std::type_identity_t<C>* object, R (C::*method)() const) : Base(object, method) {}
    FuncHandle* copy() const override { return new FuncHandleM(*this); }
};

template <class C, class R, class A1> class FuncHandleMA1 : public funchandle_detail::Member<C, R, A1> {
    using Base = funchandle_detail::Member<C, R, A1>;

public:
    FuncHandleMA1(std::type_identity_t<C>* object, R (C::*method)(A1), std::type_identity_t<A1> a1)
        : Base(object, method, static_cast<std::type_identity_t<A1>&&>(a1)) {}
    FuncHandleMA1(const std::type_identity_t<C>* object, R (C::*method)(A1) const,
                  std::type_identity_t<A1> a1)
        : Base(object, method, static_cast<std::type_identity_t<A1>&&>(a1)) {}
    FuncHandle* copy() const override { return new FuncHandleMA1(*this); }
};

template <class C, class R, class A1, class A2>
class FuncHandleMA2 : public funchandle_detail::Member<C, R, A1, A2> {
    using Base = funchandle_detail::Member<C, R, A1, A2>;

public:
    FuncHandleMA2(std::type_identity_t<C>* object, R (C::*method)(A1, A2), std::type_identity_t<A1> a1,
                  std::type_identity_t<A2> a2)
        : Base(object, method, static_cast<std::type_identity_t<A1>&&>(a1),
               static_cast<std::type_identity_t<A2>&&>(a2)) {}
    FuncHandleMA2(const std::type_identity_t<C>* object, R (C::*method)(A1, A2) const,
                  std::type_identity_t<A1> a1, std::type_identity_t<A2> a2)
        : Base(object, method, static_cast<std::type_identity_t<A1>&&>(a1),
               static_cast<std::type_identity_t<A2>&&>(a2)) {}
    FuncHandle* copy() const override { return new FuncHandleMA2(*this); }
};

template <class C, class R, class A1, class A2, class A3, class A4>
class FuncHandleMA4 : public funchandle_detail::Member<C, R, A1, A2, A3, A4> {
    using Base = funchandle_detail::Member<C, R, A1, A2, A3, A4>;

public:
    FuncHandleMA4(std::type_identity_t<C>* object, R (C::*method)(A1, A2, A3, A4),
                  std::type_identity_t<A1> a1, std::type_identity_t<A2> a2, std::type_identity_t<A3> a3,
                  std::type_identity_t<A4> a4)
        : Base(object, method, static_cast<std::type_identity_t<A1>&&>(a1),
               static_cast<std::type_identity_t<A2>&&>(a2), static_cast<std::type_identity_t<A3>&&>(a3),
               static_cast<std::type_identity_t<A4>&&>(a4)) {}
    FuncHandleMA4(const std::type_identity_t<C>* object, R (C::*method)(A1, A2, A3, A4) const,
                  std::type_identity_t<A1> a1, std::type_identity_t<A2> a2, std::type_identity_t<A3> a3,
                  std::type_identity_t<A4> a4)
        : Base(object, method, static_cast<std::type_identity_t<A1>&&>(a1),
               static_cast<std::type_identity_t<A2>&&>(a2), static_cast<std::type_identity_t<A3>&&>(a3),
               static_cast<std::type_identity_t<A4>&&>(a4)) {}
    FuncHandle* copy() const override { return new FuncHandleMA4(*this); }
};

template <class C, class R, class A1, class A2, class A3, class A4, class A5>
class FuncHandleMA5 : public funchandle_detail::Member<C, R, A1, A2, A3, A4, A5> {
    using Base = funchandle_detail::Member<C, R, A1, A2, A3, A4, A5>;

public:
    FuncHandleMA5(std::type_identity_t<C>* object, R (C::*method)(A1, A2, A3, A4, A5),
                  std::type_identity_t<A1> a1, std::type_identity_t<A2> a2, std::type_identity_t<A3> a3,
                  std::type_identity_t<A4> a4, std::type_identity_t<A5> a5)
        : Base(object, method, static_cast<std::type_identity_t<A1>&&>(a1),
               static_cast<std::type_identity_t<A2>&&>(a2), static_cast<std::type_identity_t<A3>&&>(a3),
               static_cast<std::type_identity_t<A4>&&>(a4), static_cast<std::type_identity_t<A5>&&>(a5)) {}
    FuncHandleMA5(const std::type_identity_t<C>* object, R (C::*method)(A1, A2, A3, A4, A5) const,
                  std::type_identity_t<A1> a1, std::type_identity_t<A2> a2, std::type_identity_t<A3> a3,
                  std::type_identity_t<A4> a4, std::type_identity_t<A5> a5)
        : Base(object, method, static_cast<std::type_identity_t<A1>&&>(a1),
               static_cast<std::type_identity_t<A2>&&>(a2), static_cast<std::type_identity_t<A3>&&>(a3),
               static_cast<std::type_identity_t<A4>&&>(a4), static_cast<std::type_identity_t<A5>&&>(a5)) {}
    FuncHandle* copy() const override { return new FuncHandleMA5(*this); }
};

template <class R> class FuncHandleG : public funchandle_detail::Global<R> {
    using Base = funchandle_detail::Global<R>;

public:
    explicit FuncHandleG(R (*function)()) : Base(function) {}
    FuncHandle* copy() const override { return new FuncHandleG(*this); }
};

template <class R, class A1> class FuncHandleGA1 : public funchandle_detail::Global<R, A1> {
    using Base = funchandle_detail::Global<R, A1>;

public:
    FuncHandleGA1(R (*function)(A1), std::type_identity_t<A1> a1)
        : Base(function, static_cast<std::type_identity_t<A1>&&>(a1)) {}
    FuncHandle* copy() const override { return new FuncHandleGA1(*this); }
};

template <class R, class A1, class A2> class FuncHandleGA2 : public funchandle_detail::Global<R, A1, A2> {
    using Base = funchandle_detail::Global<R, A1, A2>;

public:
    FuncHandleGA2(R (*function)(A1, A2), std::type_identity_t<A1> a1, std::type_identity_t<A2> a2)
        : Base(function, static_cast<std::type_identity_t<A1>&&>(a1),
               static_cast<std::type_identity_t<A2>&&>(a2)) {}
    FuncHandle* copy() const override { return new FuncHandleGA2(*this); }
};

template <class R, class A1, class A2, class A3, class A4>
class FuncHandleGA4 : public funchandle_detail::Global<R, A1, A2, A3, A4> {
    using Base = funchandle_detail::Global<R, A1, A2, A3, A4>;

public:
    FuncHandleGA4(R (*function)(A1, A2, A3, A4), std::type_identity_t<A1> a1, std::type_identity_t<A2> a2,
                  std::type_identity_t<A3> a3, std::type_identity_t<A4> a4)
        : Base(function, static_cast<std::type_identity_t<A1>&&>(a1),
               static_cast<std::type_identity_t<A2>&&>(a2), static_cast<std::type_identity_t<A3>&&>(a3),
               static_cast<std::type_identity_t<A4>&&>(a4)) {}
    FuncHandle* copy() const override { return new FuncHandleGA4(*this); }
};
