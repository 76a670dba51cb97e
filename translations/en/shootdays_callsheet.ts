<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>shootdays_callsheet</name>
    <message>
        <source>%@（%@）</source>
        <translation>%@ (%@)</translation>
    </message>
    <message numerus="yes">
        <source>%lld 镜</source>
        <translation>
            <numerusform>%lld shot</numerusform>
            <numerusform>%lld shots</numerusform>
        </translation>
    </message>
    <message>
        <source>CALL SHEET</source>
        <translation>CALL SHEET</translation>
    </message>
    <message>
        <source>M月d日</source>
        <translation>MMM d</translation>
    </message>
    <message>
        <source>人员到场</source>
        <translation>Crew</translation>
    </message>
    <message>
        <source>今日场次</source>
        <translation>Today's scenes</translation>
    </message>
    <message numerus="yes">
        <source>今日场次 / %lld 个镜头</source>
        <translation>
            <numerusform>Today's scenes / %lld shot</numerusform>
            <numerusform>Today's scenes / %lld shots</numerusform>
        </translation>
    </message>
    <message>
        <source>修改位置</source>
        <translation>Change location</translation>
    </message>
    <message>
        <source>全员到场</source>
        <translation>Everyone on set</translation>
    </message>
    <message>
        <source>共 %lld 个场次 · %lld 个镜头</source>
        <translation>Scenes: %lld · Shots: %lld</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>删除当天</source>
        <translation>Delete this day</translation>
    </message>
    <message>
        <source>删除这个拍摄日？</source>
        <translation>Delete this shoot day?</translation>
    </message>
    <message>
        <source>到场</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>场地名（如 Quenlo影棚 A）</source>
        <translation>Location name (e.g. Quenlo Studio A)</translation>
    </message>
    <message>
        <source>场次 %lld · %@%@</source>
        <translation>Scene %lld · %@%@</translation>
    </message>
    <message>
        <source>天气</source>
        <translation>Weather</translation>
    </message>
    <message>
        <source>天气获取失败</source>
        <translation>Couldn't get the weather</translation>
    </message>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>定位到当前位置</source>
        <translation>Go to my location</translation>
    </message>
    <message>
        <source>导出 PDF</source>
        <translation>Export PDF</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Export failed</translation>
    </message>
    <message>
        <source>已在当前位置</source>
        <translation>At my location</translation>
    </message>
    <message>
        <source>当天的场次、人员到场和备注会一起删除，镜头本身不受影响。</source>
        <translation>The day's scenes, crew call and notes are deleted with it. The shots themselves are not affected.</translation>
    </message>
    <message>
        <source>当天的拍摄重点、注意事项、到场安排…</source>
        <translation>The day's focus, things to watch, arrival plans…</translation>
    </message>
    <message>
        <source>当天还没选场次 —— 点右上「选择场次」</source>
        <translation>No scenes chosen for this day yet. Use “Choose scenes” at the top right.</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Member</translation>
    </message>
    <message>
        <source>手动添加（不在成员里的人）</source>
        <translation>Add someone by hand</translation>
    </message>
    <message>
        <source>手填（选场地后可自动）</source>
        <translation>Type, or set a location</translation>
    </message>
    <message>
        <source>拍摄场地</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>拍摄备注</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>按场地 + 日期刷新天气（和风天气，7 天内）</source>
        <translation>Refresh the weather for the location and date (QWeather, within 7 days)</translation>
    </message>
    <message>
        <source>搜索地点 / 地址</source>
        <translation>Search places / addresses</translation>
    </message>
    <message>
        <source>正在搜索…</source>
        <translation>Searching…</translation>
    </message>
    <message>
        <source>新建一个拍摄日，安排当天的场次、人员到场与备注。</source>
        <translation>Add a shoot day to plan its scenes, crew call and notes.</translation>
    </message>
    <message>
        <source>新建拍摄日</source>
        <translation>New shoot day</translation>
    </message>
    <message>
        <source>日出 · 日落</source>
        <translation>Sunrise · Sunset</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>更多</source>
        <translation>More</translation>
    </message>
    <message>
        <source>未命名</source>
        <translation>Unnamed</translation>
    </message>
    <message>
        <source>正式拍摄</source>
        <translation>Shooting starts</translation>
    </message>
    <message>
        <source>没有编辑权限</source>
        <translation>No edit permission</translation>
    </message>
    <message>
        <source>添加人员</source>
        <translation>Add person</translation>
    </message>
    <message>
        <source>点击选择 / 修改场地位置</source>
        <translation>Click to choose or change the location</translation>
    </message>
    <message>
        <source>点刷新 / 手填</source>
        <translation>Refresh or type</translation>
    </message>
    <message>
        <source>现场开机</source>
        <translation>Rolling</translation>
    </message>
    <message>
        <source>用此位置</source>
        <translation>Use this location</translation>
    </message>
    <message>
        <source>知道了</source>
        <translation>Got it</translation>
    </message>
    <message>
        <source>第 %lld 天</source>
        <translation>Day %lld</translation>
    </message>
    <message>
        <source>第 %lld 拍摄日</source>
        <translation>Shoot day %lld</translation>
    </message>
    <message>
        <source>职位</source>
        <translation>Role</translation>
    </message>
    <message>
        <source>角色</source>
        <translation>Role</translation>
    </message>
    <message>
        <source>详细地址（选位置后自动反查）</source>
        <translation>Full address (looked up when you pick a location)</translation>
    </message>
    <message>
        <source>还没有人员</source>
        <translation>No one yet</translation>
    </message>
    <message>
        <source>还没有拍摄日</source>
        <translation>No shoot days yet</translation>
    </message>
    <message>
        <source>离线地图只有城市，没有街道和门牌：可先选城市，再拖动地图对准场地。</source>
        <translation>The offline map has cities but no streets or house numbers: pick the city, then drag the map until the pin is on the location.</translation>
    </message>
    <message>
        <source>选择位置</source>
        <translation>Choose location</translation>
    </message>
    <message>
        <source>选择场地</source>
        <translation>Choose a location</translation>
    </message>
    <message>
        <source>选择场次</source>
        <translation>Choose scenes</translation>
    </message>
    <message>
        <source>通告单</source>
        <translation>Call Sheet</translation>
    </message>
    <message>
        <source>通告单 PDF 保存失败，请换个位置重试</source>
        <translation>The call sheet PDF couldn't be saved. Try another place.</translation>
    </message>
    <message>
        <source>通告单 PDF 没有保存：%@</source>
        <translation>The call sheet PDF wasn't saved: %@</translation>
    </message>
    <message>
        <source>通告单 PDF 生成失败：%@</source>
        <translation>The call sheet PDF couldn't be made: %@</translation>
    </message>
    <message>
        <source>通告单 PDF 生成失败，请重试</source>
        <translation>The call sheet PDF couldn't be made. Please try again.</translation>
    </message>
    <message>
        <source>通告单-%@-%@.pdf</source>
        <translation>Call Sheet-%@-%@.pdf</translation>
    </message>
    <message>
        <source>集合时间</source>
        <translation>Crew call</translation>
    </message>
    <message>
        <source>项目成员</source>
        <translation>Project members</translation>
    </message>
    <message>
        <source>项目里还没有「拍摄场景」字段</source>
        <translation>No shot in this project has a scene yet</translation>
    </message>
    <message>
        <source>（未填写画面内容）</source>
        <translation>(No picture content)</translation>
    </message>
    <message>
        <source>（续）</source>
        <translation> (cont.)</translation>
    </message>
    <message>
        <source>未命名地点</source>
        <translation>Unnamed place</translation>
    </message>
    <message>
        <source>离线地图不显示街道和建筑</source>
        <translation>The offline map doesn't show streets or buildings</translation>
    </message>
</context>
</TS>
