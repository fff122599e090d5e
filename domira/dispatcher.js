// dispatcher-code
// The kit's client: mirrors the server's component tree into this document and reports
// the browser events the server asked for. Globals live on window so that scripts run
// through "run_javascript" see them.
window.socket = new WebSocket("%socket-url%");
window.down_keys = {};
window.page_id = "%page-id%";
window.elements = {};
window.to_dispatch = [];

document.addEventListener("keydown", function (event) {
    down_keys[event.code] = true;
}, false);
document.addEventListener("keyup", function (event) {
    delete down_keys[event.code];
}, false);
document.addEventListener("blur", function () {
    window.down_keys = {};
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
    socket.send(JSON.stringify(to_dispatch));
    window.to_dispatch = [];
};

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
    let node = event.target;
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

socket.onopen = function () {
    dispatch({ action: "connect", data: { page_id: "%page-id%" } });
    flush_events();
};

socket.onmessage = function (message) {
    const parent_of = function (component_id) {
        return component_id === null || component_id === undefined
            ? document.body : elements[component_id];
    };
    const commands = JSON.parse(message.data);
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
            document.body.addEventListener(data.event_type, event_listener, false);
        } else if (action === "remove_event_listener") {
            document.body.removeEventListener(data.event_type, event_listener, false);
        } else if (action === "trigger_event") {
            elements[component_id].dispatchEvent(new Event(data.type, data.event));
        }
        if (callback_id !== null && callback_id !== undefined) {
            dispatch({ action: "run_callback", data: { callback_id: callback_id, result: result } });
        }
    }
    flush_events();
};

socket.onclose = function (event) {
    console.log(event.data);
};

socket.onerror = function (event) {
    console.log(event);
};
