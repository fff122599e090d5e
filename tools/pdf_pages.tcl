# PDF 页面工具: extracts page ranges from a PDF and merges PDFs, through qpdf.
# In-process: the launcher sources this file into its own namespace and calls [App new parent].
# Stand-alone: run as the main program, it opens its window and ends when it is closed.
package require Tk
source -encoding utf-8 [file join [file dirname [info script]] tool_common.tcl]

# True when $ranges is a page list such as "1-3,5,8-z" (qpdf's syntax, digits and "z").
proc valid_ranges {ranges} {
    set item {(?:\d+|z)(?:\s*-\s*(?:\d+|z))?}
    regexp "^\\s*${item}(?:\\s*,\\s*${item})*\\s*\$" $ranges
}

# Runs qpdf with the argument list $args; warnings (exit status 3) still count as success.
proc run_qpdf {args} {
    if {[catch {exec -ignorestderr qpdf {*}$args} out opts]} {
        set code [lindex [dict get $opts -errorcode] 0]
        if {$code eq "CHILDSTATUS" && [lindex [dict get $opts -errorcode] 2] == 3} { return }
        error $out
    }
}

# Paths are made absolute so that qpdf and exec read them only as file names.
proc extract_pages {input ranges output} {
    if {![valid_ranges $ranges]} { error "页码范围无效：$ranges（示例：1-3,5）" }
    set input [file normalize $input]
    run_qpdf $input --pages $input [string map {" " ""} $ranges] -- [file normalize $output]
}

proc merge_pdfs {inputs output} {
    if {[llength $inputs] < 2} { error "请至少选择两个 PDF 文件" }
    set files {}
    foreach f $inputs { lappend files [file normalize $f] }
    run_qpdf --empty --pages {*}$files -- [file normalize $output]
}

proc page_count {path} {
    string trim [exec qpdf --show-npages [file normalize $path]]
}

oo::class create App {
    superclass ToolWindow
    variable win source ranges list status

    constructor {parent} {
        next $parent pdfpages "PDF 页面工具" 560x460
        set font {{微软雅黑} 10}

        set ex [labelframe $win.extract -text "提取页面" -font $font]
        pack $ex -fill x -padx 10 -pady 8
        set source [label $ex.file -text "未选择文件" -font $font -anchor w]
        button $ex.pick -text "选择 PDF…" -font $font -command [list [self] pick_source]
        set ranges [entry $ex.ranges -font $font]
        $ranges insert 0 1-3
        button $ex.run -text "提取并保存…" -font $font -command [list [self] do_extract]
        grid $ex.pick $source - -sticky w -padx 4 -pady 2
        grid [label $ex.l -text "页码范围：" -font $font] $ranges $ex.run -sticky w -padx 4 -pady 2

        set mg [labelframe $win.merge -text "合并 PDF（按列表顺序）" -font $font]
        pack $mg -fill both -expand 1 -padx 10
        set list [listbox $mg.list -font $font -height 8]
        pack $list -fill both -expand 1 -padx 4 -pady 4
        set bar [frame $mg.bar]
        pack $bar -fill x
        button $bar.add -text "添加…" -font $font -command [list [self] add_files]
        button $bar.up -text "上移" -font $font -command [list [self] move -1]
        button $bar.remove -text "移除" -font $font -command [list [self] remove]
        button $bar.run -text "合并并保存…" -font $font -command [list [self] do_merge]
        pack $bar.add $bar.up $bar.remove $bar.run -side left -padx 4 -pady 4

        set status [label $win.status -text "" -font $font -anchor w]
        pack $status -fill x -padx 10 -pady 6
    }

    method report {script} {
        if {[catch {uplevel 1 $script} err]} {
            tk_messageBox -parent $win -icon error -title "处理失败" -message $err
            return 0
        }
        return 1
    }

    method pick_source {} {
        set path [tk_getOpenFile -parent $win -filetypes {{PDF {.pdf .PDF}}}]
        if {$path eq ""} return
        $source configure -text $path
        if {![catch {page_count $path} n]} { $status configure -text "[file tail $path]：共 $n 页" }
    }

    method do_extract {} {
        set in [$source cget -text]
        if {![file exists $in]} { return [tk_messageBox -parent $win -icon info -title "提示" -message "请先选择 PDF 文件。"] }
        set out [tk_getSaveFile -parent $win -defaultextension .pdf]
        if {$out eq ""} return
        if {[my report {extract_pages $in [$ranges get] $out}]} {
            $status configure -text "已保存：[file tail $out]（[page_count $out] 页）"
        }
    }

    method add_files {} {
        foreach f [tk_getOpenFile -parent $win -multiple 1 -filetypes {{PDF {.pdf .PDF}}}] {
            $list insert end $f
        }
    }

    method move {delta} {
        set i [$list curselection]
        if {$i eq "" || $i + $delta < 0} return
        set item [$list get $i]
        $list delete $i
        $list insert [expr {$i + $delta}] $item
        $list selection set [expr {$i + $delta}]
    }

    method remove {} {
        foreach i [lsort -integer -decreasing [$list curselection]] { $list delete $i }
    }

    method do_merge {} {
        set out [tk_getSaveFile -parent $win -defaultextension .pdf]
        if {$out eq ""} return
        if {[my report {merge_pdfs [$list get 0 end] $out}]} {
            $status configure -text "已合并：[file tail $out]（[page_count $out] 页）"
        }
    }
}

# Stand-alone run: this file is the main program.
run_if_main_program App
