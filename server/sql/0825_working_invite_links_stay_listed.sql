-- A project invite link that still worked could drop out of the managers'
-- list, and then nobody could revoke it: list_project_invites answered the
-- 20 most recent links only, and every press of the members panel's copy
-- button, of the share sheet's invite button and of "复制客户链接" makes a
-- new link. A link without expiry handed out early (in a crew chat, say)
-- was gone from the list after twenty more, and went on letting people
-- join for good, though the list says its links can be revoked at any time.
--
-- list_project_invites now answers every link that still works (neither
-- revoked nor expired) together with the 20 most recent links, newest
-- first as before. Links that no longer work and are older than the 20
-- most recent stay out, as before. Who sees which links is unchanged.

create or replace function public.list_project_invites(p_project_id uuid)
returns table (id uuid, project_id uuid, token text, permission text, role_label text,
               expires_at timestamptz, revoked_at timestamptz, created_by uuid, created_at timestamptz)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_level integer := app_private.require_project_manager(p_project_id);
begin
  return query
    select l.id, l.project_id, l.token, l.permission, l.role_label, l.expires_at, l.revoked_at,
           l.created_by, l.created_at
      from (select i.*,
                   row_number() over (order by i.created_at desc, i.id) as place
              from public.project_invites i
             where i.project_id = p_project_id and (v_level >= 4 or i.permission <> 'admin')) l
     where l.place <= 20
        or (l.revoked_at is null and (l.expires_at is null or l.expires_at > now()))
     order by l.created_at desc, l.id;
end;
$$;
select app_private.signed_in_only('public.list_project_invites(uuid)');
