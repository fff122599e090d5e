// dispatcher-code
// The kit's client: mirrors the server's component tree into this document and reports
// the browser events the server asked for. Globals live on window so that scripts run
// through "run_javascript" see them.
//
// With reconnection on (the server keeps a page whose socket dropped for that many seconds),
// a socket that closes shows a sign and is opened again after growing pauses; the server
// then sends the frames this page missed, counted by the frames received, which the client
// acknowledges now and then. A page that is gone on the server (released, or served before
// a restart) is loaded again, once.
window.down_keys = {};
window.page_id = "%page-id%";
window.elements = {};
window.to_dispatch = [];

const reconnect_seconds = Number("%reconnect-seconds%");
const page_gone_code = 4000;
const reload_mark = "domira-reloaded";
let frames_received = 0;
let frames_acknowledged = 0;
let ack_timer = null;
let connected_once = false;
let leaving = false;
let lost_since = null;
let retry_pause = 250;

document.addEventListener("keydown", function (event) {
    down_keys[event.code] = true;
}, false);
document.addEventListener("keyup", function (event) {
    delete down_keys[event.code];
}, false);
// Keys released while another window had the focus (Alt+Tab) never send their keyup here.
window.addEventListener("blur", function () {
    window.down_keys = {};
}, false);
window.addEventListener("pagehide", function () {
    leaving = true;
}, false);
window.addEventListener("pageshow", function (event) {
    // Back from the browser's page cache: the socket closed when the page was left.
    if (event.persisted && reconnect_seconds > 0) page_gone();
}, false);

// Queues one message record with a copy of the keys held at this moment.
window.dispatch = function (message) {
    message.down_keys = JSON.parse(JSON.stringify(down_keys));
    to_dispatch.push(message);
};

window.flush_events = function () {
    if (to_dispatch.length === 0) {
        return;
    }
    if (reconnect_seconds > 0) {
        if (socket.readyState !== WebSocket.OPEN) {
            // Kept for the reconnect, within a bound: the oldest go first.
            if (to_dispatch.length > 1000) to_dispatch.splice(0, to_dispatch.length - 1000);
            return;
        }
        if (frames_received > frames_acknowledged) {
            dispatch({ action: "ack", data: { frames: frames_received } });
            frames_acknowledged = frames_received;
        }
    }
    socket.send(JSON.stringify(to_dispatch));
    window.to_dispatch = [];
};

// Frames received are acknowledged with the next message, or on their own a second later.
function schedule_ack() {
    if (ack_timer !== null) return;
    ack_timer = setTimeout(function () {
        ack_timer = null;
        if (frames_received > frames_acknowledged && socket.readyState === WebSocket.OPEN) {
            dispatch({ action: "ack", data: { frames: frames_received } });
            frames_acknowledged = frames_received;
            flush_events();
        }
    }, 1000);
}

// The small sign shown while the page has no connection.
function show_sign(text, clickable) {
    let sign = document.getElementById("domira-connection-sign");
    if (!sign) {
        sign = document.createElement("div");
        sign.id = "domira-connection-sign";
        sign.setAttribute("role", "status");
        sign.style.cssText = "position:fixed;top:8px;left:50%;transform:translateX(-50%);" +
            "z-index:2147483647;padding:4px 12px;border-radius:4px;background:#333;color:#fff;" +
            "font:13px/1.4 sans-serif;opacity:0.9;pointer-events:none";
        document.documentElement.appendChild(sign);
    }
    sign.textContent = text;
    sign.style.pointerEvents = clickable ? "auto" : "none";
    sign.style.cursor = clickable ? "pointer" : "default";
    sign.onclick = clickable ? function () { location.reload(); } : null;
}

function hide_sign() {
    const sign = document.getElementById("domira-connection-sign");
    if (sign) sign.remove();
}

// The server no longer has this page: load it again, unless this tab did so a moment ago
// without getting a working page (then the sign asks the user).
function page_gone() {
    let last = 0;
    try { last = Number(sessionStorage.getItem(reload_mark) || 0); } catch (error) { }
    if (Date.now() - last > 30000) {
        try { sessionStorage.setItem(reload_mark, String(Date.now())); } catch (error) { }
        leaving = true;
        location.reload();
        return;
    }
    show_sign("This page has expired. Click to reload.", true);
}

// Behind a proxy the socket's path names the page's worker ("/ws/<n>/"), and the proxy answers
// a plain request there with 502 or 504 while that worker cannot be reached: the page went
// with it, and a reload lands on a live worker.
const worker_url = /\/ws\/\d+\/$/.test("%socket-url%") ? "%socket-url%".replace(/^ws/, "http") : null;

function reconnect_later() {
    show_sign("Connection lost, reconnecting\u2026", false);
    if (lost_since === null) lost_since = Date.now();
    const pause = retry_pause;
    retry_pause = Math.min(retry_pause * 2, 10000);
    setTimeout(function () {
        if (worker_url !== null && pause >= 500) {  // from the second failed attempt on
            fetch(worker_url, { method: "HEAD", cache: "no-store" }).then(function (answer) {
                if (answer.status === 502 || answer.status === 504) page_gone();
                else open_socket();
            }, function () { open_socket(); });
            return;
        }
        if (Date.now() - lost_since > (reconnect_seconds + 5) * 1000) {
            // The server has let the page go by now; reload once it answers again.
            fetch(location.href, { method: "HEAD", cache: "no-store" })
                .then(page_gone, function () { open_socket(); });
            return;
        }
        open_socket();
    }, pause);
}

function open_socket() {
    const opened = new WebSocket("%socket-url%");
    window.socket = opened;

    opened.onopen = function () {
        const data = { page_id: "%page-id%" };
        if (connected_once) {
            // Resuming: the server sends what came after the frames received, which this acknowledges.
            data.received = frames_received;
            frames_acknowledged = frames_received;
        }
        connected_once = true;
        // The connect goes first, then what was queued while the page had no connection.
        const queued = to_dispatch;
        window.to_dispatch = [];
        dispatch({ action: "connect", data: data });
        for (const message of queued) to_dispatch.push(message);
        flush_events();
    };

    opened.onmessage = function (message) {
        if (reconnect_seconds > 0) {
            frames_received += 1;
            if (lost_since !== null || document.getElementById("domira-connection-sign")) hide_sign();
            lost_since = null;
            retry_pause = 250;
            try { sessionStorage.removeItem(reload_mark); } catch (error) { }
            schedule_ack();
        }
        apply_frame(message.data);
    };

    opened.onclose = function (event) {
        if (reconnect_seconds <= 0) {
            console.log(event.data);
            return;
        }
        if (leaving || opened !== window.socket) return;
        if (event.code === page_gone_code) {
            page_gone();
            return;
        }
        reconnect_later();
    };

    opened.onerror = function (event) {
        console.log(event);
    };
}

// Copies every enumerable property (inherited ones included) and writes DOM nodes as
// "node-<id>" and the window as "window", at every depth.
window.jsonify_event = function (event) {
    const copy = {};
    for (const key in event) {
        copy[key] = event[key];
    }
    const text = JSON.stringify(copy, function (key, value) {
        if (value instanceof Node) {
            return "node-" + value.id;
        }
        if (value instanceof Window) {
            return "window";
        }
        return value;
    });
    return JSON.parse(text);
};

window.fileListToBase64 = function (list) {
    return Promise.all(Array.from(list).map(function (file) {
        return new Promise(function (resolve, reject) {
            const reader = new FileReader();
            reader.onload = function () { resolve(reader.result); };
            reader.onerror = function () { reject(reader.error); };
            reader.readAsDataURL(file);
        });
    }));
};

window.event_listener = async function (event) {
    if (event.clipboardData !== null && event.clipboardData !== undefined) {
        event.text = event.clipboardData.getData("text/plain");
        const files = [];
        for (const item of event.clipboardData.items) {
            if (item.kind === "file") {
                files.push(item.getAsFile());
            }
        }
        event.images = await fileListToBase64(files);
    }
    if (event.dataTransfer !== null && event.dataTransfer !== undefined) {
        event.dropEffect = event.dataTransfer.dropEffect;
        event.effectAllowed = event.dataTransfer.effectAllowed;
        event.files = event.dataTransfer.files;
        event.types = event.dataTransfer.types;
        event.items = event.dataTransfer.items;
    }
    // The value of an input, text area or select as it is now, so that a handler does not
    // have to ask for it after the next change.
    const target = event.target;
    if (target && (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement ||
        target instanceof HTMLSelectElement)) {
        event.value = target.value;
    }
    let node = target;
    if (!event.bubbles && node !== document.body && !(node instanceof Window) && !(node && node.id in elements)) {
        // A non-bubbling event (mouseenter) seen while it passed the body on its way down to
        // an element of no component: the component's own element gets one of its own.
        return;
    }
    while (node && (!node.id || !(node.id in elements))) {
        node = node.parentElement;
    }
    const component_id = node ? node.id : null;
    dispatch({
        action: "event",
        data: { component_id: component_id, event: jsonify_event(event) }
    });
    flush_events();
};

// Where the one listener for a type sits: the page's own types are fired at the window;
// mouseenter and mouseleave do not bubble, so the body sees them only while capturing;
// every other type bubbles up to the body.
const window_types = ["hashchange", "pagehide", "pageshow", "popstate", "beforeunload", "unload", "load",
    "online", "offline", "beforeprint", "afterprint", "resize"];
const capture_types = ["mouseenter", "mouseleave"];

function listener_place(type) {
    if (window_types.includes(type)) return { target: window, capture: true };
    return { target: document.body, capture: capture_types.includes(type) };
}

function apply_frame(text) {
    const parent_of = function (component_id) {
        return component_id === null || component_id === undefined
            ? document.body : elements[component_id];
    };
    const commands = JSON.parse(text);
    for (const command of commands) {
        let result = null;
        const component_id = command.component_id;
        const action = command.action;
        const data = command.data;
        const callback_id = command.callback_id;
        if (action === "create_component") {
            const element = document.createElement(data.html_tag, data.options);
            element.id = component_id;
            elements[component_id] = element;
        } else if (action === "delete_component") {
            const element = elements[component_id];
            delete elements[component_id];
            element.remove();
        } else if (action === "insert_child") {
            const position = data.position === null || data.position === undefined ? 0 : data.position;
            const parent = parent_of(component_id);
            const child = elements[data.child_id];
            if (position >= parent.children.length) {
                parent.appendChild(child);
            } else {
                parent.insertBefore(child, parent.children[position]);
            }
        } else if (action === "remove_child") {
            parent_of(component_id).removeChild(elements[data.child_id]);
        } else if (action === "replace_inner_html") {
            parent_of(component_id).innerHTML = data.inner_html;
        } else if (action === "replace_inner_text") {
            parent_of(component_id).textContent = data.inner_text;
        } else if (action === "get_inner_html") {
            result = elements[component_id].innerHTML;
        } else if (action === "get_value") {
            result = elements[component_id].value;
        } else if (action === "set_value") {
            elements[component_id].value = data.value;
        } else if (action === "run_javascript") {
            result = eval(data.javascript);
        } else if (action === "add_css_classes") {
            for (const name of data.class_names) {
                elements[component_id].classList.add(name);
            }
        } else if (action === "remove_css_classes") {
            for (const name of data.class_names) {
                elements[component_id].classList.remove(name);
            }
        } else if (action === "add_event_listener") {
            const place = listener_place(data.event_type);
            place.target.addEventListener(data.event_type, event_listener, place.capture);
        } else if (action === "remove_event_listener") {
            const place = listener_place(data.event_type);
            place.target.removeEventListener(data.event_type, event_listener, place.capture);
        } else if (action === "trigger_event") {
            elements[component_id].dispatchEvent(new Event(data.type, data.event));
        }
        if (callback_id !== null && callback_id !== undefined) {
            dispatch({ action: "run_callback", data: { callback_id: callback_id, result: result } });
        }
    }
    flush_events();
}

open_socket();
