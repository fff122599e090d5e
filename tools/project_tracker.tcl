# 投标项目管理: keeps a list of bid projects with their deadlines in the user's data
# directory and shows what is due soon. Runs as a separate process of the launcher.
# Stand-alone (the usual way): the main program opens its window and ends when it is closed.
package require Tk
source -encoding utf-8 [file join [file dirname [info script]] tool_common.tcl]

variable DUE_DAYS 7

proc projects_file {} { file join [data_dir] projects.tsv }

# Day number of a date "YYYY-MM-DD"; an error for anything else (also 2026-02-30).
proc day_of {date} {
    if {![regexp {^\d{4}-\d{2}-\d{2}$} $date]
        || [catch {clock scan $date -format %Y-%m-%d -timezone :UTC} seconds]
        || [clock format $seconds -format %Y-%m-%d -timezone :UTC] ne $date} {
        error "日期格式应为 年-月-日，例如 2026-03-01：$date"
    }
    return [expr {$seconds / 86400}]
}

proc today {} { clock format [clock seconds] -format %Y-%m-%d }

# Projects: a list of {date name note}, sorted by date. Lines that do not read as a
# project are kept aside in the second element so that saving does not lose them.
proc load_projects {path} {
    set projects {}
    set unread {}
    if {[file exists $path]} {
        foreach line [split [read_utf8 $path] \n] {
            if {$line eq ""} continue
            lassign [split $line \t] date name note
            if {$name ne "" && ![catch {day_of $date}]} {
                lappend projects [list $date $name $note]
            } else {
                lappend unread $line
            }
        }
    }
    return [list [lsort -index 0 $projects] $unread]
}

# Writes the list; a failed write leaves the old list intact.
proc save_projects {path projects {unread {}}} {
    set text ""
    foreach p $projects {
        append text [join [lmap f $p {string map {\t " " \n " "} $f}] \t] \n
    }
    foreach line $unread { append text $line \n }
    write_utf8 $path $text
}

proc days_left {date today} { expr {[day_of $date] - [day_of $today]} }

# Projects due from today up to $days days ahead.
proc due_soon {projects today days} {
    lmap p $projects {
        set left [days_left [lindex $p 0] $today]
        if {$left < 0 || $left > $days} continue
        set p
    }
}

oo::class create App {
    superclass ToolWindow
    variable win tree projects unread fields summary

    constructor {parent} {
        next $parent tracker "投标项目管理" 680x460
        set font {{微软雅黑} 10}
        set summary [label $win.summary -font {{微软雅黑} 11 bold} -anchor w]
        pack $summary -fill x -padx 10 -pady 8
        set tree [ttk::treeview $win.tree -columns {date left name note} -show headings]
        foreach {col text width} {date 截止日期 100 left 剩余天数 80 name 项目名称 240 note 备注 200} {
            $tree heading $col -text $text
            $tree column $col -width $width
        }
        $tree tag configure soon -foreground "#D87B3D"
        $tree tag configure past -foreground "#888888"
        pack $tree -fill both -expand 1 -padx 10
        set form [frame $win.form]
        pack $form -fill x -padx 10 -pady 8
        foreach {key text width} {name 项目名称 24 date 截止日期 12 note 备注 18} {
            label $form.l$key -text $text -font $font
            dict set fields $key [entry $form.$key -font $font -width $width]
            pack $form.l$key $form.$key -side left -padx 2
        }
        [dict get $fields date] insert 0 [today]
        button $form.add -text "添加" -font $font -command [list [self] add_from_form]
        button $form.del -text "删除所选" -font $font -command [list [self] delete_selected]
        pack $form.add $form.del -side left -padx 4
        lassign [load_projects [projects_file]] projects unread
        my refresh
    }
    method projects {} { return $projects }

    method refresh {} {
        set days [set [namespace qualifiers [self class]]::DUE_DAYS]
        $tree delete [$tree children {}]
        set now [today]
        foreach p $projects {
            lassign $p date name note
            set left [days_left $date $now]
            set tag [expr {$left < 0 ? "past" : ($left <= $days ? "soon" : "")}]
            $tree insert {} end -values [list $date $left $name $note] -tags $tag
        }
        set due [due_soon $projects $now $days]
        $summary configure -text [expr {[llength $due]
            ? "⏰ $days 天内截止：[llength $due] 个项目（最近：[lindex $due 0 1]，[lindex $due 0 0]）"
            : "$days 天内没有截止的项目"}]
    }

    method add {name date note} {
        set name [string trim $name]
        if {$name eq ""} { error "请填写项目名称" }
        day_of $date
        set added [lsort -index 0 [linsert $projects end [list $date $name [string trim $note]]]]
        save_projects [projects_file] $added $unread
        set projects $added
        my refresh
    }

    method add_from_form {} {
        set v {}
        dict for {key e} $fields { dict set v $key [string trim [$e get]] }
        if {[catch {my add [dict get $v name] [dict get $v date] [dict get $v note]} err]} {
            tk_messageBox -parent $win -icon error -title "无法添加" -message $err
            return
        }
        [dict get $fields name] delete 0 end
        [dict get $fields note] delete 0 end
    }

    method delete_selected {} {
        set rows [lmap item [$tree selection] {$tree index $item}]
        if {![llength $rows]} return
        set kept {}
        set i 0
        foreach p $projects {
            if {$i ni $rows} { lappend kept $p }
            incr i
        }
        if {[catch {save_projects [projects_file] $kept $unread} err]} {
            tk_messageBox -parent $win -icon error -title "保存失败" -message $err
            return
        }
        set projects $kept
        my refresh
    }
}

# Stand-alone run: this file is the main program.
run_if_main_program App
