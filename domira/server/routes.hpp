#pragma once
// Page routes: path patterns with typed parameters, and the ordered list of registered routes.
#include "domira/server/request.hpp"

#include "domira/loop_config.hpp"

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace domira {

class WebPage;

// How a path parameter is matched and converted.
enum class Converter { str, path, int_, float_, uuid };

// A path pattern such as "/item/{id:int}/{rest:path}": literal text and parameters, matched
// against the whole path.
class PathPattern {
public:
    explicit PathPattern(std::string_view pattern);  // throws ValueError on a bad converter

    // On a match of the whole path, the converted parameters by name.
    std::optional<std::map<std::string, PathParam>> match(std::string_view path) const;

    const std::string& text() const { return text_; }
    std::map<std::string, Converter> converters() const;

private:
    struct Part {
        std::string literal;  // used when name is empty
        std::string name;
        Converter converter = Converter::str;
    };
    bool match_from(std::size_t part, std::string_view rest,
                    std::vector<std::string_view>& values) const;

    std::string text_;
    std::vector<Part> parts_;
};

using PagePtr = std::shared_ptr<WebPage>;
// Every handler is held in this one form: it takes the request and gives the page.
using PageHandler = std::function<boost::asio::awaitable<PagePtr>(Request&)>;

struct Route {
    std::string name;  // the handler's name in messages
    PageHandler func;
    PathPattern path_regex;
    std::map<std::string, Converter> param_converters;
};

// The page routes in registration order.
std::vector<Route>& routes();

namespace route_detail {

template <class T>
struct is_awaitable : std::false_type {};
template <class T>
struct is_awaitable<boost::asio::awaitable<T>> : std::true_type {};

// Turns what a handler gives (a page pointer of any page class, possibly awaitable) into a
// PagePtr; a null pointer stays null and is reported by the page service.
template <class F>
PageHandler adapt_handler(F f) {
    return [f = std::move(f)](Request& request) mutable -> boost::asio::awaitable<PagePtr> {
        auto call = [&]() -> decltype(auto) {
            if constexpr (std::is_invocable_v<F&, Request&>) {
                return f(request);
            } else {
                static_assert(std::is_invocable_v<F&>,
                              "a page handler takes no parameter or the request");
                return f();
            }
        };
        using Result = decltype(call());
        if constexpr (is_awaitable<Result>::value) {
            co_return PagePtr(co_await call());
        } else {
            co_return PagePtr(call());
        }
    };
}

}  // namespace route_detail

// route("/path/{param:converter}")(handler): registers a page handler. The handler takes no
// parameter or the Request&, and returns a std::shared_ptr to a WebPage (or a class derived
// from it), directly or as a boost::asio::awaitable.
class RouteRegistration {
public:
    RouteRegistration(PathPattern pattern, std::string name)
        : pattern_(std::move(pattern)), name_(std::move(name)) {}

    template <class F>
    F operator()(F handler) const {
        add(route_detail::adapt_handler(handler));
        return handler;
    }

private:
    void add(PageHandler handler) const;
    PathPattern pattern_;
    std::string name_;
};

// Throws ValueError "Routed paths must start with '/'" or for an unknown converter name.
RouteRegistration route(std::string_view path, std::string name = {});

}  // namespace domira
