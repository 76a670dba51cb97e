<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>columns</name>
    <message>
        <source>景别</source>
        <translation>Framing</translation>
    </message>
    <message>
        <source>运镜</source>
        <translation>Movement</translation>
    </message>
    <message>
        <source>焦段</source>
        <translation>Focal length</translation>
    </message>
    <message>
        <source>场景时段</source>
        <translation>Time of day</translation>
    </message>
    <message>
        <source>拍摄场景</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>台词</source>
        <translation>Dialogue</translation>
    </message>
    <message>
        <source>拍摄备注</source>
        <translation>Shooting note</translation>
    </message>
    <message>
        <source>实拍记录</source>
        <translation>On-set notes</translation>
    </message>
    <message>
        <source>镜号</source>
        <translation>Shot No.</translation>
    </message>
    <message>
        <source>参考图</source>
        <translation>Reference images</translation>
    </message>
    <message>
        <source>画面内容</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>最近更新</source>
        <translation>Last updated</translation>
    </message>
    <message>
        <source>搜索镜头（画面/台词/景别…）</source>
        <translation>Search shots (picture, dialogue, framing…)</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>Sort</translation>
    </message>
    <message>
        <source>清除筛选</source>
        <translation>Clear filters</translation>
    </message>
    <message numerus="yes">
        <source>导出筛选结果（%lld 个镜头）</source>
        <translation>
            <numerusform>Export filtered (%lld shot)</numerusform>
            <numerusform>Export filtered (%lld shots)</numerusform>
        </translation>
    </message>
    <message>
        <source>导出筛选结果（先筛选）</source>
        <translation>Export filtered (filter first)</translation>
    </message>
    <message>
        <source>%lld / %lld</source>
        <translation>%lld / %lld</translation>
    </message>
    <message>
        <source>固定在左侧</source>
        <translation>Pinned left</translation>
    </message>
    <message>
        <source>其他列</source>
        <translation>Other columns</translation>
    </message>
    <message>
        <source>添加列</source>
        <translation>Add column</translation>
    </message>
    <message>
        <source>添加列 · 已满 10 个</source>
        <translation>Add column · 10 reached</translation>
    </message>
    <message>
        <source>文本列</source>
        <translation>Text column</translation>
    </message>
    <message>
        <source>单选列</source>
        <translation>Single-choice column</translation>
    </message>
    <message>
        <source>镜号始终固定在最左</source>
        <translation>The shot number always stays at the far left</translation>
    </message>
    <message>
        <source>取消固定</source>
        <translation>Unpin</translation>
    </message>
    <message>
        <source>固定到左侧</source>
        <translation>Pin to the left</translation>
    </message>
    <message>
        <source>拖动调整列顺序</source>
        <translation>Drag to reorder the columns</translation>
    </message>
    <message>
        <source>给这个项目加一列，全队可见</source>
        <translation>Add a column to this project, visible to the whole team</translation>
    </message>
    <message>
        <source>最多 10 个自定义列</source>
        <translation>At most 10 custom columns</translation>
    </message>
    <message>
        <source>镜号列始终显示</source>
        <translation>The shot number column is always shown</translation>
    </message>
    <message>
        <source>已选 %lld 项</source>
        <translation>%lld selected</translation>
    </message>
    <message>
        <source>批量设状态</source>
        <translation>Set status for all</translation>
    </message>
    <message>
        <source>移动</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>移到最前</source>
        <translation>Move to the front</translation>
    </message>
    <message>
        <source>移到最后</source>
        <translation>Move to the end</translation>
    </message>
    <message>
        <source>移到指定镜号之前…</source>
        <translation>Move before shot number…</translation>
    </message>
    <message>
        <source>复制到本项目</source>
        <translation>Copy into this project</translation>
    </message>
    <message>
        <source>复制到其他项目</source>
        <translation>Copy to another project</translation>
    </message>
    <message>
        <source>未命名项目</source>
        <translation>Untitled project</translation>
    </message>
    <message>
        <source>没有可复制到的其他项目</source>
        <translation>No other project to copy to</translation>
    </message>
    <message numerus="yes">
        <source>已复制 %lld 个镜头</source>
        <translation>
            <numerusform>Copied %lld shot</numerusform>
            <numerusform>Copied %lld shots</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已复制 %lld 个镜头到「%@」</source>
        <translation>
            <numerusform>Copied %lld shot to “%@”</numerusform>
            <numerusform>Copied %lld shots to “%@”</numerusform>
        </translation>
    </message>
    <message>
        <source>移到指定镜号之前</source>
        <translation>Move before shot number</translation>
    </message>
    <message>
        <source>镜号，如 5</source>
        <translation>Shot No., e.g. 5</translation>
    </message>
    <message>
        <source>没有这个镜号</source>
        <translation>No such shot number</translation>
    </message>
    <message>
        <source>（%lld 个被筛选隐藏）</source>
        <translation> (%lld hidden by the filter)</translation>
    </message>
    <message numerus="yes">
        <source>已将 %lld 个镜头设为「%@」</source>
        <translation>
            <numerusform>Set %lld shot to “%@”</numerusform>
            <numerusform>Set %lld shots to “%@”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已修改 %lld 个镜头的标签</source>
        <translation>
            <numerusform>Changed the tags of %lld shot</numerusform>
            <numerusform>Changed the tags of %lld shots</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已删除 %lld 个镜头</source>
        <translation>
            <numerusform>Deleted %lld shot</numerusform>
            <numerusform>Deleted %lld shots</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已移动 %lld 个镜头</source>
        <translation>
            <numerusform>Moved %lld shot</numerusform>
            <numerusform>Moved %lld shots</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已选 %lld 个镜头</source>
        <translation>
            <numerusform>%lld shot selected</numerusform>
            <numerusform>%lld shots selected</numerusform>
        </translation>
    </message>
    <message>
        <source>添加标签</source>
        <translation>Add tags</translation>
    </message>
    <message>
        <source>移除标签</source>
        <translation>Remove tags</translation>
    </message>
    <message>
        <source>所选镜头还没有标签。</source>
        <translation>The selected shots have no tags yet.</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>表格列布局没有同步：%@</source>
        <translation>The table's column layout didn't sync: %@</translation>
    </message>
</context>
</TS>
